// A host request entering the cache: it finds or makes the element of its
// point and waits in the pending queue. Nothing is sent from here.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cache/cache_internal.h"
#include "diag/trace.h"
#include "params/point_address.h"
#include "params/unit_types.h"
#include "platform/completion.h"
#include "platform/host_services.h"

namespace {

bool KnownCommand(int8_t command) {
  return command == kCmdInitUnit || command == kCmdRead || command == kCmdWrite ||
         command == kCmdStatusUnit;
}

// A point that the loaded rows do not define has no template to convert its
// bytes with, so a read of it could never be answered. Unit requests are
// answered from the unit's block as a whole, and a write finds out at its
// conversion.
bool UndefinedRead(const DCB* request, const PointAddress& point) {
  return !IsUnitRequest(request) && request->commandCode != kCmdWrite &&
         FindTemplate(point.index, request->subIndex) == &kEmptyTemplate;
}

void CountHit(ChannelState* ch) {
  AddToStat(ch, kStatCacheHits, 1);
  const int32_t requests = Stat(ch, kStatDcbRequests);
  if (requests == 0) return;
  // 32-bit arithmetic as the counters wrap. Of all pairs of wrapped counters
  // only the most negative quotient by -1 traps a 32-bit division: that one
  // quotient is taken in 64 bits, sparing every hit a 64-bit division.
  const int32_t scaled =
      static_cast<int32_t>(static_cast<uint32_t>(Stat(ch, kStatCacheHits)) * 100u);
  int64_t rate = (requests == -1 ? -static_cast<int64_t>(scaled) : scaled / requests) + 1;
  if (rate > 100) rate = 100;
  Stat(ch, kStatCacheHitRate) = static_cast<int32_t>(rate);
}

void ReportNewElement(ChannelState* ch, const PointAddress& point) {
  if (ch->settings.debugNewCaches == 0 || ch->diag.debugHook == nullptr || ch->diag.traceMode != 0)
    return;
  char text[64];
  snprintf(text, sizeof text, "Added to Cache %03u:%03u (%u/%u.%u)", point.network, point.node,
           point.index, point.group, point.subIndex);
  SendDebugText(ch, text, text, 0);
}

CacheElement* MakeElement(ChannelState* ch, const PointAddress& point, WriteChunk* chunk,
                          DCB* waiting) {
  CacheElement* e = static_cast<CacheElement*>(malloc(sizeof(CacheElement) + point.length));
  if (e == nullptr) return nullptr;
  e->point = point;
  e->addedAt = static_cast<uint32_t>(TimeNow());
  e->liveTime = static_cast<int16_t>(ch->settings.cacheLiveTime);
  e->age = 0;
  e->retries = 0;
  e->status = kRequestWanted;
  e->writes = chunk;
  e->next = nullptr;
  e->waitingDcb = waiting;
  // Not valid until a reply fills it; zeroed so that a short reply never
  // leaves stale heap bytes to be converted.
  memset(e->value, 0, point.length);
  return e;
}

}  // namespace

Entered EnterRequest(DCB* request, ChannelState* ch) {
  const UnitRecord* unit = UnitEntry(ch, request->unit);
  if (unit == nullptr || (unit->flags & kUnitInUse) == 0) {
    CompleteWithResult(request, kResultBadUnit);
    return Entered::kCompleted;
  }
  AddToStat(ch, kStatDcbRequests, 1);
  const int8_t command = request->commandCode;
  ch->diag.lastError = KnownCommand(command) ? kResultOk : kResultUnsupported;

  PointAddress point;
  DecodePointAddress(request, ch, 1, &point);
  // Answered as a read of a point the unit does not define is, and at once:
  // nothing on the bus could give it a value.
  if (UndefinedRead(request, point)) {
    ch->diag.lastError = kResultRequestFailed;
    CompleteWithResult(request, kResultRequestFailed);
    return Entered::kCompleted;
  }

  // Only command 5 carries a write; 21 waits like a read.
  const bool write = command == kCmdWrite;
  WriteChunk* chunk = nullptr;
  if (write) {
    chunk = MakeChunk(request);
    if (chunk == nullptr) {
      CompleteWithResult(request, kResultNoMemory);
      return Entered::kCompleted;
    }
  }

  const ListSpot spot = SurveyList(ch, point);
  if (spot.match != nullptr) {
    if (write) {
      AttachWrite(ch, spot.match, chunk);
    } else {
      // A request that waits on an element uses it: left with its remaining
      // life, an element about to expire would go before the next cache-timer
      // pass could answer from it, and the request, with no element left for
      // its point, would wait for ever.
      spot.match->liveTime = static_cast<int16_t>(ch->settings.cacheLiveTime);
      if (spot.match->waitingDcb == nullptr) SetWaiting(ch, spot.match, request);
    }
    CountHit(ch);
  } else {
    ReportNewElement(ch, point);
    CacheElement* e = MakeElement(ch, point, chunk, write ? nullptr : request);
    if (e == nullptr) {
      free(chunk);
      CompleteWithResult(request, kResultNoMemory);
      return Entered::kCompleted;
    }
    ch->cache.workPending = 1;
    LinkElement(ch, e, spot);
    AddToStat(ch, kStatCacheAllocs, 1);
  }
  QueuePending(ch, request, point);
  return Entered::kQueued;
}
