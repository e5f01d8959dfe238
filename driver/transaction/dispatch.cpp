// Reply dispatch: every accepted data packet is checked for repetition,
// gathered into the message it belongs to and, once the message is complete,
// matched to the outstanding request and stored in the cache.
#include "transaction/dispatch.h"

#include <cassert>
#include <cstring>

#include "cache/cache.h"
#include "diag/trace.h"
#include "platform/host_services.h"
#include "transaction/transaction.h"

namespace {

constexpr uint8_t kFirstPacket = 0x80;
constexpr uint8_t kPacketsToFollow = 0x7F;
constexpr uint8_t kScanListReplyMode = 3;
constexpr uint8_t kScanListDeleteIndex = 0x37;

// The header of the last packet received. Its sequence number is that of the
// first packet of the message being gathered.
void TakeReplyHeader(ChannelState* ch, const PacketHeader& header) {
  const uint8_t firstSequence = ch->transaction.replyHeader.sequence;
  ch->transaction.replyHeader = header;
  if ((header.continuation & kFirstPacket) == 0)
    ch->transaction.replyHeader.sequence = firstSequence;
}

// Appends the packet's data to the message, unless it would reach the end of
// replyData.
void GatherData(ChannelState* ch, const ReceivedPacket& packet) {
  if ((packet.header.continuation & kFirstPacket) != 0) ch->transaction.replyLength = 0;
  const int count = packet.dataLength;
  if (count <= 0) return;
  if (ch->transaction.replyLength < 0 || ch->transaction.replyLength > kReplyDataSize)
    ch->transaction.replyLength = 0;
  if (kReplyDataSize - ch->transaction.replyLength <= count) return;
  std::memcpy(ch->transaction.replyData + ch->transaction.replyLength, packet.data, count);
  ch->transaction.replyLength = static_cast<int16_t>(ch->transaction.replyLength + count);
}

// An alarm event never answers the request, even where its header names
// the block a scan list asks for (0xFF 0xFF).
bool AnswersRequest(const ChannelState* ch) {
  const PacketHeader& r = ch->transaction.replyHeader;
  const PacketHeader& q = ch->transaction.requestHeader;
  if (r.command == kBusAlarmEvent) return false;
  return r.sourceNode == q.destinationNode && r.sourceNetwork == q.destinationNetwork &&
         r.index == q.index && r.group == q.group &&
         (r.subIndex == q.subIndex || q.subIndex == 0xFF || r.index == kScanListDeleteIndex);
}

// The element became valid through a reply. With AnswerOnReply the reads
// waiting on it are answered now, from the value just stored: their answers
// join the answer queue, which the receive entry hands to the host as it
// ends. No host code runs meanwhile.
void NoteMadeValid(ChannelState* ch, const CacheElement* e) {
  if (ch->settings.answerOnReply != 0) AnswerReadsWaitingOn(ch, e);
}

// Bytes of [at, at + count) that lie inside [0, limit).
int Inside(int at, int count, int limit) {
  if (at < 0 || at >= limit || count <= 0) return 0;
  return count < limit - at ? count : limit - at;
}

// Spreads a scan-list reply over the slots of the scan list: slot i takes the
// next scanSize[i] bytes, from data position 1 on.
void StoreScanList(ChannelState* ch) {
  const int count = ScanSlotsInUse(ch->transaction);
  int position = 1;
  for (int i = 0; i < count; ++i) {
    CacheElement* e = ch->transaction.scanList[i];
    const int size = ch->transaction.scanSize[i];
    if (e != nullptr) {
      if (ch->transaction.replyLength == 1) {
        MarkFailed(e);
      } else {
        const int available = Inside(position, size, ch->transaction.replyLength);
        // A slot the reply ended before keeps its state: it got no value.
        if (available > 0 || size == 0) {
          const int offset = ch->transaction.scanOffset[i];
          const int copied = Inside(offset, available, e->point.length);
          if (copied > 0)
            std::memcpy(e->value + offset, ch->transaction.replyData + position, copied);
          MarkValid(e);
          NoteMadeValid(ch, e);
        }
      }
    }
    position += size;
  }
  ch->transaction.scanCount = 0;
}

bool SameBlock(const CacheElement* e, const PacketHeader& r) {
  return e->point.network == r.sourceNetwork && e->point.node == r.sourceNode &&
         e->point.group == r.group && e->point.index == r.index;
}

// A single read reply or write acknowledgement; false when no element of the
// reply's unit, group and index is cached. An acknowledged write's request is
// handed back in answered, to be answered when dispatch is done with the cache.
bool StoreSingle(ChannelState* ch, DCB** answered) {
  const PacketHeader& r = ch->transaction.replyHeader;
  bool requested = false;
  CacheElement* target =
      FindReplyElement(ch, r.sourceNetwork, r.sourceNode, r.group, r.index, r.subIndex, &requested);
  // A parameter can be cached twice, alone and inside its whole block. The
  // reply to the element that asked belongs to that element: were it stored
  // in the block standing before it, the asking element would never become
  // valid, and with a write waiting on it the scheduler would read it again
  // and again while nothing behind it is ever sent.
  CacheElement* asked = ch->transaction.awaitingReply;
  if (target != nullptr && asked != nullptr && asked != target && SameBlock(asked, r) &&
      (asked->point.subIndex == r.subIndex || asked->point.subIndex == 0xFF)) {
    target = asked;
  }
  if (target == nullptr) return requested;

  const uint8_t commandClass = r.command & kClassMask;
  const uint8_t subcode = r.command & kSubcodeMask;
  const bool known = subcode == kSubcodeOne || subcode == kSubcodeUnitBlock;
  if (commandClass == kClassRead && known && ch->transaction.replyLength == 1 &&
      target->point.length != 1) {
    // A controller answers a point it does not define with one byte. Storing
    // that byte as the value would answer the host's read with success and a
    // made-up number; the element fails as a scan list does on the same reply,
    // and its waiting reads are answered with 30.
    SetWaiting(ch, target, nullptr);
    MarkFailed(target);
  } else if (commandClass == kClassRead && known) {
    const int copied = Inside(0, ch->transaction.replyLength, target->point.length);
    if (copied > 0) std::memcpy(target->value, ch->transaction.replyData, copied);
    SetWaiting(ch, target, nullptr);
    MarkValid(target);
    NoteMadeValid(ch, target);
  } else if (commandClass == kClassWrite && known) {
    DCB* request = nullptr;
    if (ch->transaction.awaitingReply != nullptr)
      request = TakeCurrentWrite(ch->transaction.awaitingReply, ch);
    ch->transaction.currentWrite = nullptr;
    if (request != nullptr) {
      // The scheduler sends a write only while its request waits in the
      // pending queue, and every way out of the queue empties the write's
      // reference to it: the request of the write in flight is still queued.
      assert(RequestQueued(ch, request));
      UnitRecord* unit = UnitEntry(ch, request->unit);
      if (unit != nullptr) unit->responding = 1;
      *answered = request;
    }
    target->status |= kRequestWanted;
  }
  if (target == ch->transaction.awaitingReply) ch->transaction.awaitingReply = nullptr;
  return true;
}

}  // namespace

void DispatchReply(ChannelState* ch, const ReceivedPacket& packet) {
  TakeReplyHeader(ch, packet.header);

  if (packet.header.sequence == ch->transaction.lastRxSeq) return;
  ch->transaction.lastRxSeq = packet.header.sequence;

  GatherData(ch, packet);
  if ((packet.header.continuation & kPacketsToFollow) != 0) {
    AddToStat(ch, kStatUnrequestedPackets, 1);
    return;
  }

  if (AnswersRequest(ch)) {
    ch->transaction.replyMatched = 1;
    Stat(ch, kStatPhysReadTime) = TimeElapsed(static_cast<int32_t>(ch->transaction.requestTime));
  }
  PacketHeader* r = &ch->transaction.replyHeader;
  if (ch->transaction.replyLength == 1 && r->command != kBusWriteOne &&
      r->command != kBusWriteUnitBlock) {
    ReportUndefinedPoint(ch);
  }
  if (r->command == kBusReadUnitBlock || r->command == kBusWriteUnitBlock) {
    r->index = kUnitBlockIndex;
  }
  ReportPacket(ch, false, packet.frame, static_cast<uint16_t>(packet.frameLength));

  bool requested = false;
  DCB* answered = nullptr;
  if (r->command == kBusAlarmEvent) {
    HandleAlarmEvent(ch, packet);
    requested = true;
  }
  if (r->command == kBusScanList && r->mode == kScanListReplyMode &&
      ch->transaction.scanCount != 0) {
    if (ch->transaction.scanNetwork == r->sourceNetwork &&
        ch->transaction.scanNode == r->sourceNode) {
      requested = true;
      StoreScanList(ch);
    }
  } else if (StoreSingle(ch, &answered)) {
    requested = true;
  }
  if (!requested) AddToStat(ch, kStatUnrequestedPackets, 1);
  if (answered != nullptr) AnswerQueued(ch, answered, kResultOk);
}
