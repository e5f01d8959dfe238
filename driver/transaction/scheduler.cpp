// The request scheduler: one run picks one thing to ask the bus for (a write,
// a single read or a scan list of one unit), sends it and arms the response
// time-out. With nothing to send it re-arms itself with the poll interval.
#include "cache/cache.h"
#include "diag/trace.h"
#include "link/link.h"
#include "params/conversion.h"
#include "params/unit_types.h"
#include "platform/host_services.h"
#include "transaction/transaction.h"

namespace {

constexpr int kRequestDataSize = 256;
constexpr uint8_t kModeWrite = 0;
constexpr uint8_t kModeRead = 1;

bool HasChunk(const CacheElement* element, const WriteChunk* chunk) {
  for (const WriteChunk* w = element->writes; w != nullptr; w = w->next) {
    if (w == chunk) return true;
  }
  return false;
}

// Whole-block elements are read on their own: a scan-list slot names one
// parameter, and the template table holds no template for sub-index 255, so
// a block has no slot size that could be looked up. A parameter of no fixed
// size (the raw data types) is read on its own too: the reply gives it as
// many bytes as the unit holds, which no slot size can say, so every slot
// behind it would take bytes from another slot's place.
bool TakesPartInScanList(const CacheElement* element) {
  return (element->point.flags & kScanListRead) != 0 && (element->point.flags & kWholeBlock) == 0 &&
         FindTemplate(element->point.index, element->point.subIndex)->size != 0;
}

// Whether the element takes its turn among those that want a request: it
// was flagged, or it holds writes that wait for its value to be read (and
// its last request did not fail: a failed element waits for its flag).
bool WantsRequest(const CacheElement* e) {
  if ((e->status & kRequestWanted) != 0) return true;
  return e->writes != nullptr && (e->status & (kValueValid | kRequestFailed)) == 0;
}

// The survey of the cache: clears workPending and notes the write candidate
// (the first element with writes that has not failed and holds the value its
// write is built from) and the element that wants a request next: the first
// after lastWanted, else, wrapping at the end of the list, the first of all.
// Elements behind the write candidate are not looked at. A failed element
// gives up its write in flight; that write's request is returned, to be
// answered with 21.
DCB* SurveyCache(ChannelState* ch, CacheElement** writeCandidate, CacheElement** wanted) {
  ch->cache.workPending = 0;
  *writeCandidate = nullptr;
  *wanted = nullptr;
  DCB* failedWrite = nullptr;
  CacheElement* firstWanted = nullptr;
  bool pastLast = ch->cache.lastWanted == nullptr;
  for (CacheElement* e = ch->cache.cacheHead; e != nullptr; e = e->next) {
    if (e->writes != nullptr) {
      if ((e->status & (kValueValid | kRequestFailed)) == kValueValid) {
        *writeCandidate = e;
        return failedWrite;
      }
      if (ch->transaction.currentWrite != nullptr && HasChunk(e, ch->transaction.currentWrite)) {
        failedWrite = TakeCurrentWrite(e, ch);
      }
    }
    if (WantsRequest(e)) {
      if (firstWanted == nullptr) firstWanted = e;
      if (pastLast && *wanted == nullptr) *wanted = e;
      ch->cache.workPending = 1;
    }
    if (e == ch->cache.lastWanted) pastLast = true;
  }
  if (*wanted == nullptr) *wanted = firstWanted;
  return failedWrite;
}

// Fills the scan list from element on with adjacent scan-list elements of one
// unit; returns the last element taken.
CacheElement* BuildScanList(ChannelState* ch, CacheElement* element) {
  AddToStat(ch, kStatScanListReads, 1);
  uint32_t limit = ch->settings.maxScanListElements;
  if (limit > static_cast<uint32_t>(kMaxScanList)) limit = kMaxScanList;
  CacheElement* last = nullptr;
  for (CacheElement* e = element; e != nullptr && TakesPartInScanList(e); e = e->next) {
    if (ch->transaction.scanCount > 0 && (e->point.node != ch->transaction.scanNode ||
                                          e->point.network != ch->transaction.scanNetwork))
      break;
    const int slot = ch->transaction.scanCount;
    ch->transaction.scanList[slot] = e;
    ch->transaction.scanNetwork = e->point.network;
    ch->transaction.scanNode = e->point.node;
    ch->transaction.scanSize[slot] = FindTemplate(e->point.index, e->point.subIndex)->size;
    ch->transaction.scanOffset[slot] = 0;  // the element holds just this parameter
    ch->transaction.scanCount += 1;
    e->status &= ~kRequestWanted;
    last = e;
    if (ch->transaction.scanCount >= limit) break;
  }
  return last;
}

// The element to ask for, from start on round the list, or null when there
// is nothing to send. A scan list, when one was built, is in scanList/scanCount.
CacheElement* ChooseElement(ChannelState* ch, CacheElement* start) {
  if (ch->cache.cacheHead == nullptr) return nullptr;
  CacheElement* e = start;
  bool wrapped = false;
  for (;;) {
    bool fromHead = false;
    if (e == nullptr) {
      // A cursor is always in the list, so one wrap reaches it; a second
      // wrap would mean it is not, and the walk ends instead of circling.
      if (ch->cache.scanCursor == nullptr || wrapped) return nullptr;
      wrapped = true;
      e = ch->cache.cacheHead;
      fromHead = true;
    }
    // Writes that can go out were found by the survey; the head reached by
    // the wrap is judged by its flags alone.
    if (!fromHead && e->writes != nullptr) return e;
    if (TakesPartInScanList(e)) return BuildScanList(ch, e);
    if ((e->point.flags & kPeriodicRefresh) == 0) return e;
    if ((e->status & kValueValid) == 0 || (e->status & kRequestWanted) != 0) return e;
    if (e == ch->cache.scanCursor) return nullptr;
    e = e->next;
  }
}

// Surveys the cache and chooses what to ask for: writes first, then the
// element that wants a request next, else the next one of the rotation.
// Returns the element chosen, or null; a scan list is in scanList/scanCount.
CacheElement* PickElement(ChannelState* ch) {
  CacheElement* writeCandidate;
  CacheElement* wanted;
  DCB* failedWrite = SurveyCache(ch, &writeCandidate, &wanted);
  if (failedWrite != nullptr) AnswerQueued(ch, failedWrite, kResultNoReply);

  ch->transaction.scanCount = 0;
  const bool takesWanted = writeCandidate == nullptr && wanted != nullptr;
  CacheElement* start = writeCandidate;
  if (start == nullptr) start = wanted;
  if (start == nullptr)
    start = ch->cache.scanCursor != nullptr ? ch->cache.scanCursor->next : ch->cache.cacheHead;

  CacheElement* chosen = ChooseElement(ch, start);
  ch->cache.scanCursor = chosen;
  // The next wanted element is looked for after this one (after the last
  // element of a scan list), so that every element that wants a request is
  // asked within one round of them, however soon the first ones want again.
  if (takesWanted && chosen != nullptr) ch->cache.lastWanted = chosen;
  if (chosen != nullptr) chosen->status &= ~kRequestWanted;
  return chosen;
}

// requestHeader becomes the header of the request about to go out. The link
// fills in sequence and source once the packet is sent; until then they stay
// those of the request before.
void TakeRequestHeader(ChannelState* ch, const PacketHeader& header) {
  PacketHeader& h = ch->transaction.requestHeader;
  const uint8_t sequence = h.sequence;
  const uint8_t sourceNode = h.sourceNode;
  const uint8_t sourceNetwork = h.sourceNetwork;
  h = header;
  h.sequence = sequence;
  h.sourceNode = sourceNode;
  h.sourceNetwork = sourceNetwork;
}

// A write whose data cannot be built is dropped after its request has been
// addressed: from here on a late reply is matched against this unit and
// sub-index, while the index, group and command stay those of the request
// before.
void AddressUnit(ChannelState* ch, const CacheElement* e, uint8_t mode, uint8_t subIndex) {
  PacketHeader& h = ch->transaction.requestHeader;
  h.variant = e->point.unitType != 0 ? kVariantG : kVariantPlain;
  h.destinationNode = e->point.node;
  h.destinationNetwork = e->point.network;
  h.reference = 0;
  h.mode = mode;
  h.subIndex = subIndex;
}

// Drops the first pending write of an element whose data cannot be built.
void DropFirstWrite(ChannelState* ch, CacheElement* element) {
  WriteChunk* chunk = element->writes;
  DCB* request = nullptr;
  TakeWrite(ch, element, chunk, &request);
  if (ch->transaction.currentWrite == chunk) ch->transaction.currentWrite = nullptr;
  if (request != nullptr) AnswerQueued(ch, request, kResultCannotBuildWrite);
}

// The request about to go out for an element: its command, the point it
// names and its data.
struct Outgoing {
  uint8_t mode = kModeRead;
  uint8_t commandClass = kClassRead;
  uint8_t subcode = kSubcodeOne;
  uint8_t index = 0;
  uint8_t group = 0;
  uint8_t subIndex = 0;
  int dataLength = 0;
  uint8_t data[kRequestDataSize];
};

// The element's first pending write becomes the request's data; false when
// that data cannot be built, and the write was dropped.
bool TakeWriteData(ChannelState* ch, CacheElement* e, Outgoing* out) {
  WriteChunk* chunk = e->writes;
  out->mode = kModeWrite;
  out->commandClass = kClassWrite;
  out->subIndex = chunk->subIndex;
  // A withdrawn write has no request to convert with; nor has one that the
  // host's queue did not take when it was entered (its block held in another
  // queue): that block is not the driver's to read.
  const DCB* request = RequestQueued(ch, chunk->dcb) ? chunk->dcb : nullptr;
  out->dataLength = ConvertForWrite(e, chunk, out->data, kRequestDataSize, request);
  if (out->dataLength == 0 || out->dataLength > kMaxPacketData) {
    AddressUnit(ch, e, out->mode, out->subIndex);
    DropFirstWrite(ch, e);
    return false;
  }
  // The reads waiting on the element have their value now: it is read
  // again only after the write, in its turn.
  AnswerReadsWaitingOn(ch, e);
  e->status &= ~kValueValid;
  return true;
}

// The point the request names: the element's own, the scan list's entries
// as the request's data, or the unit block by its name.
void NamePoint(const ChannelState* ch, const CacheElement* e, bool scanList, bool gMarked,
               Outgoing* out) {
  out->index = e->point.index;
  out->group = e->point.group;
  if (scanList && ch->settings.forceSingleRead != 0) {
    out->subIndex = e->point.subIndex;
  } else if (scanList) {
    out->index = 0xFF;
    out->group = 0xFF;
    ScanListEntry entries[kMaxScanList];
    for (int i = 0; i < ch->transaction.scanCount; ++i) {
      const CacheElement* slot = ch->transaction.scanList[i];
      entries[i] = {slot->point.index, slot->point.group, slot->point.subIndex};
    }
    out->dataLength = ScanListData(entries, ch->transaction.scanCount, out->data);
    out->subcode = kSubcodeScanList;
  }
  if (e->point.index == kUnitBlockIndex) {
    UnitBlockName(gMarked, &out->index, &out->group, &out->subIndex);
    out->subcode = kSubcodeUnitBlock;
  }
}

// Sends the request for the element; its reply is awaited from here on.
void SendRequest(ChannelState* ch, CacheElement* e, bool gMarked, const Outgoing& out) {
  TakeRequestHeader(
      ch, RequestHeader(e->point.network, e->point.node, gMarked, out.mode,
                        out.commandClass | out.subcode, out.index, out.group, out.subIndex));
  e->retries = 0;
  SendPacket(ch, kPacketData, &ch->transaction.requestHeader,
             out.dataLength != 0 ? out.data : nullptr, out.dataLength);
  // Whatever the port took: a frame not written whole is resent by TimeOut.
  ch->transaction.awaitingReply = e;
  ch->transaction.currentWrite = e->writes;
  ch->transaction.requestTime = static_cast<uint32_t>(TimeNow());
  AddToStat(ch, kStatSentPackets, 1);
  TimerStart(ch->resources.timeOutTimer, driverInfo.replyTimeout);
}

}  // namespace

void RequestTimer(int16_t channel) {
  ChannelState* ch = ChannelOf(channel);
  if (ch == nullptr) return;
  WriteTrace("-> RequestTimer");

  CacheElement* chosen = PickElement(ch);
  if (chosen == nullptr && ch->transaction.scanCount == 0) {
    TimerStart(ch->resources.requestTimer, LookAgainInterval(ch));
    DeliverAnswers(ch);
    WriteTrace("<- RequestTimer");
    return;
  }
  const bool scanList = ch->transaction.scanCount != 0;
  CacheElement* e = scanList ? ch->transaction.scanList[0] : chosen;

  ch->diag.lastError = 0;
  const bool gMarked = e->point.unitType != 0;
  Outgoing out;
  out.subIndex = scanList ? 0xFF : e->point.subIndex;
  if (!scanList && e->writes != nullptr && (e->status & kValueValid) != 0 &&
      !TakeWriteData(ch, e, &out)) {
    TimerStart(ch->resources.requestTimer, PollInterval(ch));
    DeliverAnswers(ch);
    WriteTrace("<? RequestTimer");
    return;
  }
  NamePoint(ch, e, scanList, gMarked, &out);
  SendRequest(ch, e, gMarked, out);
  DeliverAnswers(ch);
  WriteTrace("<- RequestTimer");
}
