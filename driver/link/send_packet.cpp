// Transmission of data packets. txBuffer keeps the outstanding request exactly
// as it went out, so that the response time-out can resend it byte for byte;
// a packet that awaits no reply (the alarm acknowledgement, the scan-list
// delete) goes out from a frame of its own and leaves txBuffer as it is.
#include <cstring>

#include "diag/trace.h"
#include "link/address_word.h"
#include "link/frame_writer.h"
#include "link/link.h"
#include "records/host/hostcomm.h"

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

// Nothing goes out.
void Refuse(ChannelState* ch) {
  ch->diag.lastError = kResultShortWrite;
  ch->link.sendError = kResultShortWrite;
}

// Lays the packet out in frame (kTxBufferSize bytes) and gives its length, or
// 0 when it cannot be built: a negative length, more than kMaxPacketData data
// bytes, data missing for a non-zero length, or a frame whose doubled form
// would not fit txBuffer (111 bytes that are nearly all 0x10). Nothing of the
// channel changes here.
int BuildFrame(const ChannelState* ch, uint8_t packetType, uint8_t sequence,
               const PacketHeader& header, const uint8_t* data, int dataLength, uint8_t* frame) {
  if (dataLength < 0 || dataLength > kMaxPacketData || (dataLength > 0 && data == nullptr))
    return 0;
  FrameWriter w;
  FrameBegin(&w, frame, kTxBufferSize);
  FramePut(&w, packetType);
  FramePut(&w, sequence);
  FramePut(&w, static_cast<uint8_t>(dataLength + 13));
  FramePut(&w, header.variant);
  FramePut(&w, 0);
  PutWord(&w, AddressWord(header.destinationNetwork, header.destinationNode,
                          (header.addressFlags & 2) != 0));
  PutWord(&w, AddressWord(ch->settings.ownNetwork, ch->settings.ownNode,
                          (header.addressFlags & 1) != 0));
  FramePut(&w, header.reference);
  FramePut(&w, header.mode);
  FramePut(&w, header.command);
  FramePut(&w, header.continuation);
  FramePut(&w, header.index);
  FramePut(&w, header.group);
  FramePut(&w, header.subIndex);
  for (int i = 0; i < dataLength; ++i) FramePut(&w, data[i]);
  return FrameEnd(&w) ? w.length : 0;
}

// The packet that was built takes its sequence number; the header gets it and
// the channel's own address.
void TakeSequence(ChannelState* ch, PacketHeader* header, uint8_t sequence) {
  ch->link.txSequence = sequence;
  header->sequence = sequence;
  header->sourceNetwork = ch->settings.ownNetwork;
  header->sourceNode = ch->settings.ownNode;
}

// Writes a built frame; kResultOk when the port took it whole.
int32_t WriteFrame(ChannelState* ch, const uint8_t* frame, uint16_t length) {
  const int16_t written = PortWrite(ch->resources.portHandle, frame, length);
  const bool whole = written == static_cast<int16_t>(length);
  ch->diag.lastError = whole ? kResultOk : kResultShortWrite;
  ch->link.sendError = ch->diag.lastError;
  return whole ? kResultOk : kResultShortWrite;
}

bool CarriesWrite(const PacketHeader& header) {
  return (header.command & kClassMask) == kClassWrite;
}

}  // namespace

// A packet that cannot be built is refused before anything else changes. The
// frame is laid out in a local buffer and only copied to txBuffer once it is
// known to fit.
int32_t SendPacket(ChannelState* ch, uint8_t packetType, PacketHeader* header, const uint8_t* data,
                   int dataLength) {
  const uint8_t sequence = NextSequence(ch->link.txSequence);
  uint8_t frame[kTxBufferSize];
  const int length = BuildFrame(ch, packetType, sequence, *header, data, dataLength, frame);
  if (length == 0) {
    // txLength is emptied rather than left on the previous packet: a resend
    // must never repeat an older request (a stale write would be carried out
    // a second time).
    Refuse(ch);
    ch->link.txLength = 0;
    return kResultShortWrite;
  }
  TakeSequence(ch, header, sequence);
  std::memcpy(ch->link.txBuffer, frame, length);
  ch->link.txLength = static_cast<uint16_t>(length);
  const int32_t result = WriteFrame(ch, ch->link.txBuffer, ch->link.txLength);
  if (result != kResultOk) return result;
  if (CarriesWrite(*header)) {
    ReportWriteRequest(ch);
  } else {
    ReportPacket(ch, true, ch->link.txBuffer, ch->link.txLength);
  }
  return kResultOk;
}

int32_t SendOneWayPacket(ChannelState* ch, uint8_t packetType, PacketHeader* header,
                         const uint8_t* data, int dataLength) {
  const uint8_t sequence = NextSequence(ch->link.txSequence);
  uint8_t frame[kTxBufferSize];
  const int length = BuildFrame(ch, packetType, sequence, *header, data, dataLength, frame);
  if (length == 0) {
    Refuse(ch);  // the outstanding request stays in txBuffer all the same
    return kResultShortWrite;
  }
  TakeSequence(ch, header, sequence);
  const int32_t result = WriteFrame(ch, frame, static_cast<uint16_t>(length));
  if (result != kResultOk) return result;
  if (CarriesWrite(*header)) {
    ReportWriteFrame(ch, frame, static_cast<uint16_t>(length));
  } else {
    ReportPacket(ch, true, frame, static_cast<uint16_t>(length));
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
