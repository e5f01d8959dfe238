// Reading the port into the receive buffer and handing the packets cut out of
// it upward.
#include "link/frame_extraction.h"
#include "link/link.h"
#include "records/host/hostcomm.h"

namespace {

void ReadPort(ChannelState* ch) {
  if (ch->link.rxCount >= kRxBufferSize) {
    // Still full from the last call: 4096 bytes without a complete frame.
    CountLink(ch->link.linkCounters.overflows);
    ch->link.rxCount = 0;
    ch->diag.lastError = kResultBufferFull;
  }
  if (ch->link.rxCount == 0) RestartFrameScan(ch);
  const uint16_t room = static_cast<uint16_t>(kRxBufferSize - ch->link.rxCount);
  uint16_t count = room;
  const int16_t status =
      PortRead(ch->resources.portHandle, ch->link.rxBuffer + ch->link.rxCount, &count);
  if (status != 0) {
    CountLink(ch->link.linkCounters.readFailures);
    ch->link.rxCount = 0;
    RestartFrameScan(ch);
    ch->diag.lastError = status;
    return;
  }
  if (count == 0) return;
  if (count > room) count = room;  // never believe more than was offered
  ch->link.rxCount = static_cast<uint16_t>(ch->link.rxCount + count);
  if (ch->link.rxCount > Stat(ch, kStatInbufferMax)) Stat(ch, kStatInbufferMax) = ch->link.rxCount;
}

}  // namespace

void ReceivePackets(ChannelState* ch, PacketSink sink) {
  ReadPort(ch);
  ExtractFrames(ch, sink);
}
