// Reading the port into the receive buffer and handing the packets cut out of
// it upward.
#include "link/frame_extraction.h"
#include "link/link.h"
#include "platform/hostcomm.h"

namespace {

void ReadPort(ChannelState* ch) {
  if (ch->rxCount >= kRxBufferSize) {
    // Still full from the last call: 4096 bytes without a complete frame.
    CountLink(ch->linkCounters.overflows);
    ch->rxCount = 0;
    ch->lastError = kResultBufferFull;
  }
  if (ch->rxCount == 0) RestartFrameScan(ch);
  const uint16_t room = static_cast<uint16_t>(kRxBufferSize - ch->rxCount);
  uint16_t count = room;
  const int16_t status = PortRead(ch->portHandle, ch->rxBuffer + ch->rxCount, &count);
  if (status != 0) {
    CountLink(ch->linkCounters.readFailures);
    ch->rxCount = 0;
    RestartFrameScan(ch);
    ch->lastError = status;
    return;
  }
  if (count == 0) return;
  if (count > room) count = room;  // never believe more than was offered
  ch->rxCount = static_cast<uint16_t>(ch->rxCount + count);
  if (ch->rxCount > Stat(ch, kStatInbufferMax)) Stat(ch, kStatInbufferMax) = ch->rxCount;
}

}  // namespace

void ReceivePackets(ChannelState* ch, PacketSink sink) {
  ReadPort(ch);
  ExtractFrames(ch, sink);
}
