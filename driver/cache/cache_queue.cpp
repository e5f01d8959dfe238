// The pending queue: requests that wait for an answer from the cache. Every
// way out of it empties the cache's references to the request, so that a
// block the host has back is never read or written again.
#include "cache/cache_internal.h"
#include "platform/completion.h"
#include "platform/hostcomm.h"

void QueuePending(ChannelState* ch, DCB* request) {
  QueueAppend(ch->cache.pendingQueue, request);
  AddToStat(ch, kStatOutstandingDcbs, 1);
  if (Stat(ch, kStatOutstandingDcbs) > Stat(ch, kStatMaxOutstandingDcbs)) {
    Stat(ch, kStatMaxOutstandingDcbs) = Stat(ch, kStatOutstandingDcbs);
  }
}

bool LeaveQueue(ChannelState* ch, DCB* request, int32_t result) {
  ch->diag.lastError = result;
  if (request == nullptr) return false;
  ForgetRequest(ch, request);
  if (QueueRemove(ch->cache.pendingQueue, request) == 0) return false;
  ++ch->cache.queueLeaves;
  request->result = result;
  AddToStat(ch, kStatOutstandingDcbs, -1);
  return true;
}

void CompleteQueued(ChannelState* ch, DCB* request, int32_t result) {
  if (LeaveQueue(ch, request, result)) CompleteRequest(request);
}

void AnswerQueued(ChannelState* ch, DCB* request, int32_t result) {
  if (LeaveQueue(ch, request, result)) QueueAppend(ch->cache.answerQueue, request);
}

bool DeliverAnswers(ChannelState* ch) {
  // A completion function may call back into the driver, answer more
  // requests there, or close the channel and take its block back: the answers
  // are first taken out of the block, and the block is not touched again.
  uint8_t answers[kPendingQueueSize] = {};
  while (DCB* request = QueueTakeFirst(ch->cache.answerQueue)) QueueAppend(answers, request);
  bool delivered = false;
  while (DCB* request = QueueTakeFirst(answers)) {
    CompleteRequest(request);
    delivered = true;
  }
  return delivered;
}

bool WithdrawRequest(ChannelState* ch, DCB* request) {
  ForgetRequest(ch, request);
  if (QueueRemove(ch->cache.pendingQueue, request) == 0) return false;
  ++ch->cache.queueLeaves;
  AddToStat(ch, kStatOutstandingDcbs, -1);
  return true;
}

DCB* TakeFirstQueued(ChannelState* ch) {
  DCB* request = QueueTakeFirst(ch->cache.pendingQueue);
  if (request == nullptr) return nullptr;
  ++ch->cache.queueLeaves;
  ForgetRequest(ch, request);
  AddToStat(ch, kStatOutstandingDcbs, -1);
  return request;
}

bool RequestQueued(ChannelState* ch, const DCB* request) {
  if (request == nullptr) return false;
  for (DCB* r = QueueFirst(ch->cache.pendingQueue); r != nullptr; r = QueueNext(r)) {
    if (r == request) return true;
  }
  return false;
}
