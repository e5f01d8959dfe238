// The cache timer, once a second: ages the elements, drops those nobody has
// used for the live time, flags periodic re-reads, and answers the waiting
// requests whose element holds what they need.
#include <cstdio>

#include "cache/index_internal.h"
#include "diag/trace.h"
#include "params/conversion.h"
#include "params/point_address.h"
#include "platform/host_services.h"
#include "platform/hostcomm.h"

namespace {

constexpr int32_t kCacheTimerInterval = 1000;

// The element is already out of the list. Clears every channel reference to
// it, counts what was lost with it, and frees it.
void TrashElement(ChannelState* ch, CacheElement* e) {
  if (ch->cache.scanCursor == e) ch->cache.scanCursor = e->next;
  if (ch->transaction.awaitingReply == e) {
    ch->transaction.awaitingReply = nullptr;
    AddToStat(ch, kStatTrashedElements, 1);
  }
  if ((e->status & kRequestWanted) != 0) AddToStat(ch, kStatTrashedElements, 1);
  for (WriteChunk* c = e->writes; c != nullptr; c = c->next) {
    if (c == ch->transaction.currentWrite) {
      ch->transaction.currentWrite = nullptr;
      AddToStat(ch, kStatTrashedElements, 1);
    }
  }
  for (int i = 0; i < ch->transaction.scanCount && i < kMaxScanList; ++i) {
    if (ch->transaction.scanList[i] == e) ch->transaction.scanList[i] = nullptr;
  }
  FreeElement(e);
}

int32_t AgeElements(ChannelState* ch) {
  int32_t visited = 0;
  CacheElement* previous = nullptr;
  CacheElement* e = ch->cache.cacheHead;
  while (e != nullptr) {
    CacheElement* next = e->next;
    ++visited;
    e->liveTime = static_cast<int16_t>(static_cast<uint16_t>(e->liveTime) - 1u);
    ++e->age;
    if (e->age > static_cast<uint32_t>(ch->settings.refreshInterval)) {
      e->age = 0;
      if ((e->point.flags & kPeriodicRefresh) != 0) e->status |= kRequestWanted;
    }
    if (e->liveTime != 0) {
      previous = e;
    } else {
      UnindexElement(ch, e, previous);
      if (previous != nullptr) {
        previous->next = next;
      } else {
        ch->cache.cacheHead = next;
      }
      TrashElement(ch, e);
    }
    e = next;
  }
  return visited;
}

void ReportReplied(ChannelState* ch, CacheElement* e) {
  if (ch->settings.debugNewCaches == 0 || e->addedAt == 0) return;
  if (ch->diag.debugHook != nullptr && ch->diag.traceMode == 0) {
    char text[80];
    snprintf(text, sizeof text, "Replied Cached %03u:%03u (%u/%u.%u) = %u ms", e->point.network,
             e->point.node, e->point.index, e->point.group, e->point.subIndex,
             static_cast<unsigned>(TimeElapsed(static_cast<int32_t>(e->addedAt))));
    SendDebugText(ch, text, text, 0);
  }
  e->addedAt = 0;
}

// True when the request was answered.
bool AnswerRequest(ChannelState* ch, DCB* request) {
  UnitRecord* unit = UnitEntry(ch, request->unit);
  if (unit == nullptr) return false;  // the host changed a waiting block; leave it be
  PointAddress point;
  DecodePointAddress(request, ch, 0, &point);
  if (request->commandCode == kCmdWrite) return false;  // answered by its acknowledgement
  CacheElement* e = FindElement(ch, point);
  if (e == nullptr) return false;

  bool answered = ConvertForRead(request, e, point) == 1;
  const bool failed = (e->status & kRequestFailed) != 0;
  int32_t result = kResultOk;
  if (failed) {
    answered = true;
    const bool shortWrite = ch->link.sendError == kResultShortWrite;
    if (IsUnitRequest(request)) {
      // The unit block was asked for and never came: the unit is silent,
      // whichever request happened to wait on the block at the give-up.
      result = shortWrite ? kResultShortWrite : kResultUnitOffLine;
      unit->responding = 0;
    } else {
      result = shortWrite ? kResultShortWrite : kResultRequestFailed;
    }
  }
  if (ch->settings.tagDebugMode != 0 && e->point.subIndex != 255) {
    answered = true;
    if ((e->status & kValueValid) == 0) result = kResultNotReceived;
  }
  ch->diag.lastError = result;
  // Only a value the unit sent shows it responding; a request that merely
  // waits, or an answer without data, says nothing about the unit.
  if (answered && !failed && (e->status & kValueValid) != 0) unit->responding = 1;

  // The element is renewed before the answer goes out: the completion
  // function may call back into the driver.
  e->liveTime = static_cast<int16_t>(ch->settings.cacheLiveTime);
  SetWaiting(ch, e, nullptr);
  if (answered) {
    ReportReplied(ch, e);
    CompleteQueued(ch, request, result);
  }
  return answered;
}

// A completion function may call back into the driver. One that hands its
// request straight back puts it at the end of the queue again: the pass
// serves only as many requests as were waiting when it began, or it might
// never end. One that withdraws or gives back other waiting requests may take
// the next one of the walk: a block the host has back is not looked at again,
// and the walk starts over from the first request still waiting. One that
// closes the channel ends the pass; false then. This walk alone answers in
// place rather than through AnswerQueued: deciding an answer converts the
// value into the request's data area, and a request that an earlier
// completion function took back must find its data area untouched.
bool AnswerWaitingRequests(ChannelState* ch, int16_t channel) {
  uint32_t waiting = 0;
  for (DCB* r = QueueFirst(ch->cache.pendingQueue); r != nullptr; r = QueueNext(r)) ++waiting;
  DCB* request = QueueFirst(ch->cache.pendingQueue);
  for (uint32_t served = 0; request != nullptr && served < waiting; ++served) {
    DCB* next = QueueNext(request);  // request may leave the queue now
    const uint32_t left = ch->cache.queueLeaves;
    if (AnswerRequest(ch, request)) {
      if (ChannelOf(channel) != ch) return false;
      // Unless more than the answered request left the queue, next is still
      // in it.
      if (next != nullptr && ch->cache.queueLeaves - left > 1 && !RequestQueued(ch, next)) {
        next = QueueFirst(ch->cache.pendingQueue);
      }
    }
    request = next;
  }
  return true;
}

}  // namespace

void CacheTimer(int16_t channel) {
  ChannelState* ch = ChannelOf(channel);
  if (ch == nullptr) return;  // closed: the timer dies here
  WriteTrace("-> CacheTimer");
  Stat(ch, kStatCacheElements) = AgeElements(ch);
  // A channel closed meanwhile has its timers stopped; this one stays so.
  if (AnswerWaitingRequests(ch, channel)) TimerStart(ch->resources.cacheTimer, kCacheTimerInterval);
  WriteTrace("<- CacheTimer");
}
