// The cache timer, once a second: ages the elements, drops those nobody has
// used for the live time, flags periodic re-reads, and answers the waiting
// requests whose element holds what they need.
#include <cstdio>

#include "cache/index_internal.h"
#include "diag/trace.h"
#include "params/conversion.h"
#include "params/point_address.h"
#include "platform/host_services.h"
#include "records/host/hostcomm.h"

namespace {

// The element is already out of the list, where previous stood before it.
// Moves the scheduler's cursors off it (the scan cursor to the element that
// followed it, the last wanted one chosen to the one before it, so that the
// next search starts where it would have), lets the layer above go of it,
// counts a request it still wanted as lost with it, and frees it.
void TrashElement(ChannelState* ch, CacheElement* e, CacheElement* previous, ElementGoing going) {
  if (ch->cache.scanCursor == e) ch->cache.scanCursor = e->next;
  if (ch->cache.lastWanted == e) ch->cache.lastWanted = previous;
  going(ch, e);
  if ((e->status & kRequestWanted) != 0) AddToStat(ch, kStatTrashedElements, 1);
  FreeElement(e);
}

// Whether a write of the host still waits on the element. The answering
// pass renews the element that a lookup of the write's point finds, which
// for a parameter cached both alone and inside its whole block can be the
// other one: the element that holds the write stays while it waits.
bool HoldsWaitingWrite(const CacheElement* e) {
  for (const WriteChunk* chunk = e->writes; chunk != nullptr; chunk = chunk->next) {
    if (chunk->dcb != nullptr) return true;
  }
  return false;
}

int32_t AgeElements(ChannelState* ch, ElementGoing going) {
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
    if (e->liveTime == 0 && HoldsWaitingWrite(e))
      e->liveTime = static_cast<int16_t>(ch->settings.cacheLiveTime);
    if (e->liveTime != 0) {
      previous = e;
    } else {
      UnindexElement(ch, e, previous);
      if (previous != nullptr) {
        previous->next = next;
      } else {
        ch->cache.cacheHead = next;
      }
      TrashElement(ch, e, previous, going);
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

// The element an answer of the pass came from, as AnswerRequest found it.
CacheElement* ElementOf(ChannelState* ch, DCB* request) {
  if (UnitEntry(ch, request->unit) == nullptr) return nullptr;
  PointAddress point;
  DecodePointAddress(request, ch, 0, &point);
  return FindElement(ch, point);
}

// The first answer from an element made with DebugNewCaches is reported just
// before its completion goes out, as the host has always seen it.
void ReportAnswer(ChannelState* ch, DCB* request) {
  if (ch->settings.debugNewCaches == 0) return;
  if (CacheElement* e = ElementOf(ch, request)) ReportReplied(ch, e);
}

// True when the request was answered. It then leaves the pending queue for
// the answers that CacheTimer hands out at its end.
bool AnswerRequest(ChannelState* ch, DCB* request) {
  UnitRecord* unit = UnitEntry(ch, request->unit);
  if (unit == nullptr) return false;  // the host changed a waiting block; leave it be
  PointAddress point;
  DecodePointAddress(request, ch, 0, &point);
  CacheElement* e = FindElement(ch, point);
  if (e == nullptr) return false;
  if (request->commandCode == kCmdWrite) {
    // Answered by its acknowledgement; until then it uses its element.
    e->liveTime = static_cast<int16_t>(ch->settings.cacheLiveTime);
    return false;
  }

  // No host code runs before the pass ends: the value goes into the data
  // area of a request that is still the driver's.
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

  e->liveTime = static_cast<int16_t>(ch->settings.cacheLiveTime);
  // An answered request leaves the queue, and that empties every reference
  // the cache holds to it, this element's among them: its waiting chain is
  // walked once, not twice.
  if (!answered || e->waitingDcb != request) SetWaiting(ch, e, nullptr);
  if (answered) AnswerQueued(ch, request, result);
  return answered;
}

// Every request waiting when the pass begins is looked at once. Only the
// request looked at leaves the queue, so the next one is still in it.
void AnswerWaitingRequests(ChannelState* ch) {
  DCB* request = QueueFirst(ch->cache.pendingQueue);
  while (request != nullptr) {
    DCB* next = QueueNext(request);
    AnswerRequest(ch, request);
    request = next;
  }
}

}  // namespace

// Answering a read takes only that read out of the queue and changes no
// other one's element, so the reads of the block can be listed first.
void AnswerReadsWaitingOn(ChannelState* ch, const CacheElement* element) {
  DCB* reads[64];
  const int count = WaitingReadsOf(ch, element, reads, 64);
  if (count >= 0) {
    for (int i = 0; i < count; ++i) {
      if (reads[i]->commandCode != kCmdWrite && ElementOf(ch, reads[i]) == element)
        AnswerRequest(ch, reads[i]);
    }
    return;
  }
  DCB* request = QueueFirst(ch->cache.pendingQueue);
  while (request != nullptr) {
    DCB* next = QueueNext(request);
    if (request->commandCode != kCmdWrite && ElementOf(ch, request) == element) {
      AnswerRequest(ch, request);
    }
    request = next;
  }
}

void ReportReadAnswered(ChannelState* ch, DCB* request) {
  if (request->commandCode != kCmdWrite) ReportAnswer(ch, request);
}

void CacheTimer(int16_t channel, ElementGoing going) {
  ChannelState* ch = ChannelOf(channel);
  if (ch == nullptr) return;  // closed: the timer dies here
  WriteTrace("-> CacheTimer");
  Stat(ch, kStatCacheElements) = AgeElements(ch, going);
  // The next run is armed after the answers, as the host has always seen the
  // timer calls; a completion function that closed the channel has stopped
  // its timers and may have taken its block back, and the timer stays so.
  // Without DebugNewCaches (read at open) there is nothing to report before
  // an answer: no note, and no call for each.
  const AnswerNote note = ch->settings.debugNewCaches != 0 ? ReportAnswer : nullptr;
  if (AnswerAndDeliver(ch, AnswerWaitingRequests, note) == AfterDelivery::kChannelOpen) {
    TimerStart(ch->resources.cacheTimer, kCacheTimerInterval);
  }
  WriteTrace("<- CacheTimer");
}
