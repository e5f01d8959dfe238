// Transmission of data packets. txBuffer keeps the last packet exactly as it
// went out, so that the response time-out can resend it byte for byte.
#include <cstring>

#include "diag/trace.h"
#include "link/address_word.h"
#include "link/frame_writer.h"
#include "link/link.h"
#include "platform/hostcomm.h"

namespace {

constexpr uint8_t kFirstSequence = 17;

// 17, 18, ..., 255, 17, ...: numbers below 17 are never used, so a sequence
// byte is never 0x10 and the peer can tell a packet from a repetition.
uint8_t NextSequence(uint8_t current) {
  uint8_t next = static_cast<uint8_t>(current + 1);
  return next < kFirstSequence ? kFirstSequence : next;
}

void PutWord(FrameWriter* w, uint16_t word) {
  FramePut(w, static_cast<uint8_t>(word & 0xFF));
  FramePut(w, static_cast<uint8_t>(word >> 8));
}

void Refuse(ChannelState* ch) {
  // Nothing goes out. txLength is emptied rather than left on the previous
  // packet: a resend must never repeat an older request (a stale write would
  // be carried out a second time).
  ch->link.txLength = 0;
  ch->diag.lastError = kResultShortWrite;
  ch->link.sendError = kResultShortWrite;
}

}  // namespace

// A packet that cannot be built is refused before anything else changes: a
// negative length, more than kMaxPacketData data bytes, data missing for a
// non-zero length, or a frame whose doubled form would not fit txBuffer (111
// bytes that are nearly all 0x10). The frame is laid out in a local buffer and
// only copied to txBuffer once it is known to fit.
int32_t SendPacket(ChannelState* ch, uint8_t packetType, PacketHeader* header, const uint8_t* data,
                   int dataLength) {
  if (dataLength < 0 || dataLength > kMaxPacketData || (dataLength > 0 && data == nullptr)) {
    Refuse(ch);
    return kResultShortWrite;
  }

  const uint8_t sequence = NextSequence(ch->link.txSequence);
  uint8_t frame[kTxBufferSize];
  FrameWriter w;
  FrameBegin(&w, frame, kTxBufferSize);
  FramePut(&w, packetType);
  FramePut(&w, sequence);
  FramePut(&w, static_cast<uint8_t>(dataLength + 13));
  FramePut(&w, header->variant);
  FramePut(&w, 0);
  PutWord(&w, AddressWord(header->destinationNetwork, header->destinationNode,
                          (header->addressFlags & 2) != 0));
  PutWord(&w, AddressWord(ch->settings.ownNetwork, ch->settings.ownNode,
                          (header->addressFlags & 1) != 0));
  FramePut(&w, header->reference);
  FramePut(&w, header->mode);
  FramePut(&w, header->command);
  FramePut(&w, header->continuation);
  FramePut(&w, header->index);
  FramePut(&w, header->group);
  FramePut(&w, header->subIndex);
  for (int i = 0; i < dataLength; ++i) FramePut(&w, data[i]);
  if (!FrameEnd(&w)) {
    Refuse(ch);
    return kResultShortWrite;
  }

  ch->link.txSequence = sequence;
  header->sequence = sequence;
  header->sourceNetwork = ch->settings.ownNetwork;
  header->sourceNode = ch->settings.ownNode;
  std::memcpy(ch->link.txBuffer, frame, w.length);
  ch->link.txLength = static_cast<uint16_t>(w.length);

  const int16_t written = PortWrite(ch->resources.portHandle, ch->link.txBuffer, ch->link.txLength);
  const bool whole = written == static_cast<int16_t>(ch->link.txLength);
  ch->diag.lastError = whole ? kResultOk : kResultShortWrite;
  ch->link.sendError = ch->diag.lastError;
  if (!whole) return kResultShortWrite;

  if ((header->command & kClassMask) == kClassWrite) {
    ReportWriteRequest(ch);
  } else {
    ReportPacket(ch, true, ch->link.txBuffer, ch->link.txLength);
  }
  return kResultOk;
}

int32_t ResendPacket(ChannelState* ch) {
  const int16_t written = PortWrite(ch->resources.portHandle, ch->link.txBuffer, ch->link.txLength);
  // An empty transmit buffer (a packet the link refused to build) has
  // nothing to resend; that counts as a failed write.
  if (ch->link.txLength != 0 && written == static_cast<int16_t>(ch->link.txLength)) {
    ch->diag.lastError = kResultOk;
    ch->link.sendError = kResultOk;
    ReportPacket(ch, true, ch->link.txBuffer, ch->link.txLength);
    return kResultOk;
  }
  ch->diag.lastError = kResultShortWrite;
  ch->link.sendError = kResultShortWrite;
  return kResultShortWrite;
}
