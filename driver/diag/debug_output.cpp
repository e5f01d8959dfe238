// The debug output: texts about packets handed to the function that the host
// set with command 15, filtered by the channel's trace mode.
#include <cstdio>

#include "diag/trace.h"

namespace {
constexpr uint8_t kModeFull = 0;
constexpr uint8_t kModeWrites = 1;
constexpr uint8_t kModeErrors = 2;
constexpr int kDebugTextSize = 64;

uint16_t SentLength(const ChannelState* ch) {
  return ch->link.txLength <= kTxBufferSize ? ch->link.txLength
                                            : static_cast<uint16_t>(kTxBufferSize);
}
}  // namespace

void SendDebugText(ChannelState* ch, const char* text, const void* data, uint16_t length) {
  if (ch == nullptr || ch->diag.debugHook == nullptr) return;
  ch->diag.debugHook(text, data, length);
}

void ReportWriteFrame(ChannelState* ch, const uint8_t* data, uint16_t length) {
  if (ch->diag.debugHook == nullptr) return;
  if (ch->diag.traceMode != kModeFull && ch->diag.traceMode != kModeWrites) return;
  char text[kDebugTextSize];
  std::snprintf(text, sizeof text, "Write request to: %03u:%03u",
                static_cast<unsigned>(ch->transaction.requestHeader.destinationNetwork),
                static_cast<unsigned>(ch->transaction.requestHeader.destinationNode));
  ch->diag.debugHook(text, data, length);
}

void ReportWriteRequest(ChannelState* ch) {
  ReportWriteFrame(ch, ch->link.txBuffer, SentLength(ch));
}

void ReportPacket(ChannelState* ch, bool outgoing, const uint8_t* data, uint16_t length) {
  if (ch->diag.debugHook == nullptr) return;
  if (ch->diag.traceMode == kModeErrors) {
    if (ch->diag.lastError == 0) return;
  } else if (ch->diag.traceMode != kModeFull) {
    return;
  }
  char text[kDebugTextSize];
  if (ch->diag.lastError != 0) {
    std::snprintf(text, sizeof text, "Read error: %03u:%03u",
                  static_cast<unsigned>(ch->transaction.replyHeader.sourceNetwork),
                  static_cast<unsigned>(ch->transaction.replyHeader.sourceNode));
  } else if (outgoing) {
    std::snprintf(text, sizeof text, "Driver request to: %03u:%03u",
                  static_cast<unsigned>(ch->transaction.requestHeader.destinationNetwork),
                  static_cast<unsigned>(ch->transaction.requestHeader.destinationNode));
  } else {
    std::snprintf(text, sizeof text, "Packet from korvane: %03u:%03u",
                  static_cast<unsigned>(ch->transaction.replyHeader.sourceNetwork),
                  static_cast<unsigned>(ch->transaction.replyHeader.sourceNode));
  }
  ch->diag.debugHook(text, data, length);
}
