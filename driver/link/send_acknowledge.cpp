// The link acknowledgement of a received data packet. It has a frame of its
// own, so the outstanding request stays in txBuffer for a resend.
#include "link/frame_writer.h"
#include "link/link.h"
#include "records/host/hostcomm.h"

void SendAcknowledge(ChannelState* ch, uint8_t sequence) {
  // Largest acknowledgement: 0x10 0x1F 0x06, sequence, checksum, each of the
  // last two possibly doubled, 0x10 0x17. The sequence comes from the peer
  // and so goes through the doubling rule like every other body byte: a
  // peer's 0x10 must not turn our acknowledgement into a damaged frame.
  uint8_t frame[9];
  FrameWriter w;
  FrameBegin(&w, frame, sizeof frame);
  FramePut(&w, kPacketAck);
  FramePut(&w, sequence);
  FrameEnd(&w);

  const int16_t written =
      PortWrite(ch->resources.portHandle, frame, static_cast<uint16_t>(w.length));
  ch->diag.lastError = written == w.length ? kResultOk : kResultShortWrite;
  ch->link.sendError = ch->diag.lastError;
}
