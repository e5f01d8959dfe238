// Alarm events from the controllers and the report of undefined points, both
// steps of reply dispatch for a complete message.
#include <cstdio>
#include <cstring>

#include "cache/cache.h"
#include "diag/trace.h"
#include "link/link.h"
#include "params/unit_types.h"
#include "transaction/dispatch.h"

namespace {

constexpr int kEventRecordSize = 16;
constexpr int kRecordIndexAt = 3;
constexpr int kRecordGroupAt = 4;
constexpr int kRecordSubIndexAt = 5;
constexpr int kUndefinedTextSize = 800;

const char kUndefinedHint[] =
    "\n(one or more of these points were undefined, set TagDebugMode=1 and MaxPending=5 in the "
    "[KORVANE] section)";

void ShowAlarmEvent(ChannelState* ch, const uint8_t* frame) {
  if (ch->settings.showAlarmEvents == 0 || ch->diag.debugHook == nullptr) return;
  const PacketHeader& r = ch->transaction.replyHeader;
  char text[64];
  if (ch->diag.traceMode == 0) {
    std::snprintf(text, sizeof text, "This message was an Alarm Event: %03u:%03u", r.sourceNetwork,
                  r.sourceNode);
    SendDebugText(ch, text, frame, 0);
  } else if (ch->diag.traceMode == 2) {
    std::snprintf(text, sizeof text, "Alarm Event: %03u:%03u", r.sourceNetwork, r.sourceNode);
    SendDebugText(ch, text, frame, static_cast<uint16_t>(ch->transaction.replyLength));
  }
}

// Marks the cached parameters that one event record names.
void MarkRecord(ChannelState* ch, const uint8_t* record) {
  const PacketHeader& r = ch->transaction.replyHeader;
  MarkForReread(ch, r.sourceNetwork, r.sourceNode, record[kRecordGroupAt], record[kRecordIndexAt],
                record[kRecordSubIndexAt], ch->settings.rereadAllEventBlockParameters != 0);
}

void AppendText(char* text, int size, const char* piece) {
  const size_t used = strnlen(text, size);
  if (used + 1 >= static_cast<size_t>(size)) return;
  std::snprintf(text + used, size - used, "%s", piece);
}

}  // namespace

void HandleAlarmEvent(ChannelState* ch, const ReceivedPacket& packet) {
  ShowAlarmEvent(ch, packet.frame);
  // The count comes from the controller; only records whose bytes arrived in
  // this message are applied, never stale bytes behind the gathered data.
  const int records = ch->transaction.replyHeader.subIndex;
  for (int i = 0; i < records; ++i) {
    const int at = i * kEventRecordSize;
    if (at + kRecordSubIndexAt + 1 > ch->transaction.replyLength) break;
    MarkRecord(ch, ch->transaction.replyData + at);
  }
  SendAlarmAcknowledge(ch, ch->transaction.replyHeader);
  AddToStat(ch, kStatSentPackets, 1);
  // The event answers no request (dispatch never matches one), and a reply
  // that answered the outstanding request earlier in this receive run stays
  // answered: the run still stops the time-out and re-arms the scheduler,
  // after the follow-up's shorter delay.
  ch->transaction.alarmFollowUp = 1;
  AddToStat(ch, kStatAlarmEvents, 1);
}

void AppendPointText(char* text, int size, const CacheElement* element) {
  if (text == nullptr || size <= 0 || element == nullptr) return;
  const size_t used = strnlen(text, size);
  if (used + 1 >= static_cast<size_t>(size)) return;
  const char* prefix = FindPrefix(element->point.index);
  const unsigned group = element->point.group + 1u;
  if (prefix != nullptr) {
    std::snprintf(text + used, size - used, "/%s%02u.%u", prefix, group, element->point.subIndex);
  } else {
    std::snprintf(text + used, size - used, "/[%u]%02u.%u", element->point.index, group,
                  element->point.subIndex);
  }
}

void ReportUndefinedPoint(ChannelState* ch) {
  if (ch->diag.traceMode != 2 || ch->diag.debugHook == nullptr) return;
  char text[kUndefinedTextSize];
  const PacketHeader& r = ch->transaction.replyHeader;
  std::snprintf(text, sizeof text, "Undefined Point: %03u:%03u", r.sourceNetwork, r.sourceNode);
  if (r.command == kBusScanList) {
    const int count = ScanSlotsInUse(ch->transaction);
    for (int i = 0; i < count; ++i) {
      if (ch->transaction.scanList[i] != nullptr)
        AppendPointText(text, sizeof text, ch->transaction.scanList[i]);
    }
    if (ch->transaction.scanCount > 1) AppendText(text, sizeof text, kUndefinedHint);
  } else if (ch->transaction.awaitingReply != nullptr) {
    AppendPointText(text, sizeof text, ch->transaction.awaitingReply);
  }
  // With the request the error answers: txBuffer holds it whatever was
  // acknowledged since.
  SendDebugText(ch, text, ch->link.txBuffer, ch->link.txLength);
}
