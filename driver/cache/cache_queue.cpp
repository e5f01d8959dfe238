// The pending queue: requests that wait for an answer from the cache, and the
// answers on their way to the host. Every way out of the queue empties the
// cache's references to the request, so that a block the host has back is
// never read or written again.
#include "cache/index_internal.h"
#include "platform/completion.h"
#include "records/host/hostcomm.h"

void QueuePending(ChannelState* ch, DCB* request, const PointAddress& point) {
  // A channel without AnswerOnReply (read at open) keeps no waiting-read
  // tables.
  if (ch->settings.answerOnReply != 0)
    NoteQueued(ch, request, point, QueueFirst(ch->cache.pendingQueue) == nullptr);
  QueueAppend(ch->cache.pendingQueue, request);
  AddToStat(ch, kStatOutstandingDcbs, 1);
  if (Stat(ch, kStatOutstandingDcbs) > Stat(ch, kStatMaxOutstandingDcbs)) {
    Stat(ch, kStatMaxOutstandingDcbs) = Stat(ch, kStatOutstandingDcbs);
  }
}

namespace {

// The request leaves the pending queue with its result set; true when it was
// waiting.
bool LeaveQueue(ChannelState* ch, DCB* request, int32_t result) {
  ch->diag.lastError = result;
  if (request == nullptr) return false;
  ForgetRequest(ch, request);
  if (QueueRemove(ch->cache.pendingQueue, request) == 0) return false;
  request->result = result;
  AddToStat(ch, kStatOutstandingDcbs, -1);
  return true;
}

// An entry handing its answers to the host. The record lives on the stack of
// DeliverAnswers, never in the channel block: a completion function may close
// the channel, and the host may then take the block back. Completion functions
// may enter the driver again, and their entries deliver answers of their own,
// so deliveries nest, the innermost first.
struct Delivery {
  ChannelState* ch;
  uint8_t answers[kPendingQueueSize];  // taken out of the block, not yet completed
  bool closed;                         // ch was closed since: it is not touched again
  Delivery* outer;
};
Delivery* deliveries = nullptr;
// A delivery being filled by AnswerAndDeliver: the answers to its channel go
// into it directly rather than through the channel block's answer queue.
Delivery* filling = nullptr;

// The answers waiting in the channel block join the delivery, in order.
void TakeAnswers(Delivery& delivery) {
  while (DCB* request = QueueTakeFirst(delivery.ch->cache.answerQueue)) {
    QueueAppend(delivery.answers, request);
  }
}

AfterDelivery Deliver(Delivery& delivery, AnswerNote note) {
  deliveries = &delivery;
  while (DCB* request = QueueTakeFirst(delivery.answers)) {
    if (note != nullptr && !delivery.closed) note(delivery.ch, request);
    CompleteRequest(request);
  }
  deliveries = delivery.outer;
  return delivery.closed ? AfterDelivery::kChannelClosed : AfterDelivery::kChannelOpen;
}

// The request out of an answer still waiting for its completion in a delivery
// to the open channel ch; true when there was one.
bool TakeUndelivered(ChannelState* ch, DCB* request) {
  for (Delivery* d = deliveries; d != nullptr; d = d->outer) {
    if (d->ch == ch && !d->closed && QueueRemove(d->answers, request) != 0) return true;
  }
  return false;
}

DCB* TakeFirstUndelivered(ChannelState* ch) {
  for (Delivery* d = deliveries; d != nullptr; d = d->outer) {
    if (d->ch != ch || d->closed) continue;
    if (DCB* request = QueueTakeFirst(d->answers)) return request;
  }
  return nullptr;
}

}  // namespace

void AnswerQueued(ChannelState* ch, DCB* request, int32_t result) {
  if (!LeaveQueue(ch, request, result)) return;
  QueueAppend(filling != nullptr && filling->ch == ch ? filling->answers : ch->cache.answerQueue,
              request);
}

AfterDelivery DeliverAnswers(ChannelState* ch, AnswerNote note) {
  Delivery delivery{ch, {}, false, deliveries};
  TakeAnswers(delivery);
  return Deliver(delivery, note);
}

AfterDelivery AnswerAndDeliver(ChannelState* ch, void (*step)(ChannelState* ch), AnswerNote note) {
  Delivery delivery{ch, {}, false, deliveries};
  TakeAnswers(delivery);
  Delivery* const outer = filling;
  filling = &delivery;
  step(ch);
  filling = outer;
  return Deliver(delivery, note);
}

void EndDeliveries(ChannelState* ch) {
  for (Delivery* d = deliveries; d != nullptr; d = d->outer) {
    if (d->ch == ch) d->closed = true;
  }
}

bool WithdrawRequest(ChannelState* ch, DCB* request) {
  ForgetRequest(ch, request);
  // An answered request whose completion has not gone out yet is withdrawn
  // all the same; it left the count when it was answered.
  if (QueueRemove(ch->cache.pendingQueue, request) == 0) return TakeUndelivered(ch, request);
  AddToStat(ch, kStatOutstandingDcbs, -1);
  return true;
}

DCB* TakeFirstQueued(ChannelState* ch) {
  DCB* request = QueueTakeFirst(ch->cache.pendingQueue);
  if (request == nullptr) return TakeFirstUndelivered(ch);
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
