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
  return ch->txLength <= kTxBufferSize ? ch->txLength : static_cast<uint16_t>(kTxBufferSize);
}
}  // namespace

void SendDebugText(ChannelState* ch, const char* text, const void* data, uint16_t length) {
  if (ch == nullptr || ch->debugHook == nullptr) return;
  ch->debugHook(text, data, length);
}

void ReportWriteRequest(ChannelState* ch) {
  if (ch->debugHook == nullptr) return;
  if (ch->traceMode != kModeFull && ch->traceMode != kModeWrites) return;
  char text[kDebugTextSize];
  std::snprintf(text, sizeof text, "Write request to: %03u:%03u",
                static_cast<unsigned>(ch->requestHeader.destinationNetwork),
                static_cast<unsigned>(ch->requestHeader.destinationNode));
  ch->debugHook(text, ch->txBuffer, SentLength(ch));
}

void ReportPacket(ChannelState* ch, bool outgoing, const uint8_t* data, uint16_t length) {
  if (ch->debugHook == nullptr) return;
  if (ch->traceMode == kModeErrors) {
    if (ch->lastError == 0) return;
  } else if (ch->traceMode != kModeFull) {
    return;
  }
  char text[kDebugTextSize];
  if (ch->lastError != 0) {
    std::snprintf(text, sizeof text, "Read error: %03u:%03u",
                  static_cast<unsigned>(ch->replyHeader.sourceNetwork),
                  static_cast<unsigned>(ch->replyHeader.sourceNode));
  } else if (outgoing) {
    std::snprintf(text, sizeof text, "Driver request to: %03u:%03u",
                  static_cast<unsigned>(ch->requestHeader.destinationNetwork),
                  static_cast<unsigned>(ch->requestHeader.destinationNode));
  } else {
    std::snprintf(text, sizeof text, "Packet from korvane: %03u:%03u",
                  static_cast<unsigned>(ch->replyHeader.sourceNetwork),
                  static_cast<unsigned>(ch->replyHeader.sourceNode));
  }
  ch->debugHook(text, data, length);
}
