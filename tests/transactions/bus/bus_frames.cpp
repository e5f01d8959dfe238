#include "bus_frames.h"

#include "korvane_bus/deframer.h"
#include "korvane_bus/framing.h"

namespace bus {
namespace {

using korvane_bus::kDle;
using korvane_bus::kStartCode;

void PutAddress(Bytes& out, Address a, bool flag) {
  const uint16_t word =
      static_cast<uint16_t>((a.node & 0x7F) | (a.network << 7) | (flag ? 0x8000 : 0));
  out.push_back(word & 0xFF);
  out.push_back(word >> 8);
}

}  // namespace

Bytes Frame(const Packet& p) {
  const int length = p.lengthByte >= 0 ? p.lengthByte : 13 + static_cast<int>(p.data.size());
  Bytes packet{korvane_bus::kDataPacketType, p.sequence, static_cast<uint8_t>(length), p.variant,
               0};
  PutAddress(packet, p.destination, p.destinationFlag);
  PutAddress(packet, p.source, p.sourceFlag);
  packet.insert(packet.end(),
                {p.reference, p.mode, p.command, p.continuation, p.index, p.group, p.subIndex});
  packet.insert(packet.end(), p.data.begin(), p.data.end());
  return korvane_bus::FramePacket(packet);
}

Bytes Ack(uint8_t sequence) {
  const uint8_t packet[] = {korvane_bus::kLinkAckType, sequence};
  return korvane_bus::FramePacket(packet);
}

Packet Request(uint8_t sequence, Address unit, uint8_t mode, uint8_t command, uint8_t index,
               uint8_t group, uint8_t subIndex, Bytes data, uint8_t variant) {
  Packet p;
  p.sequence = sequence;
  p.variant = variant;
  p.destination = unit;
  p.source = kDriver;
  p.destinationFlag = true;
  p.sourceFlag = false;
  p.mode = mode;
  p.command = command;
  p.index = index;
  p.group = group;
  p.subIndex = subIndex;
  p.data = std::move(data);
  return p;
}

Packet Reply(uint8_t sequence, Address unit, uint8_t mode, uint8_t command, uint8_t index,
             uint8_t group, uint8_t subIndex, Bytes data) {
  Packet p;
  p.sequence = sequence;
  p.destination = kDriver;
  p.source = unit;
  p.destinationFlag = false;
  p.sourceFlag = true;
  p.mode = mode;
  p.command = command;
  p.index = index;
  p.group = group;
  p.subIndex = subIndex;
  p.data = std::move(data);
  return p;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& b : parts) out.insert(out.end(), b.begin(), b.end());
  return out;
}

std::vector<Bytes> SplitFrames(const Bytes& stream) {
  std::vector<Bytes> frames;
  korvane_bus::Deframer deframer;
  for (const korvane_bus::CutFrame& frame : deframer.FeedKept(stream)) {
    if (frame.status != korvane_bus::CutFrame::Status::Damaged) frames.push_back(frame.raw);
  }
  return frames;
}

bool ParseData(const Bytes& frame, Packet* out) {
  korvane_bus::Deframer deframer;
  const std::span<const korvane_bus::CutFrame> frames = deframer.FeedKept(frame);
  if (frames.size() != 1 || frames[0].status != korvane_bus::CutFrame::Status::Good) return false;
  // The markers around the body, as the offsets below count.
  Bytes plain{kDle, kStartCode};
  plain.insert(plain.end(), frames[0].body.begin(), frames[0].body.end());
  if (plain.size() < 19 || plain[2] != 2) return false;
  Packet p;
  p.sequence = plain[3];
  p.lengthByte = plain[4];
  p.variant = plain[5];
  const uint16_t dst = static_cast<uint16_t>(plain[7] | (plain[8] << 8));
  const uint16_t src = static_cast<uint16_t>(plain[9] | (plain[10] << 8));
  p.destination = {static_cast<uint8_t>((dst >> 7) & 0xFF), static_cast<uint8_t>(dst & 0x7F)};
  p.source = {static_cast<uint8_t>((src >> 7) & 0xFF), static_cast<uint8_t>(src & 0x7F)};
  p.destinationFlag = (dst & 0x8000) != 0;
  p.sourceFlag = (src & 0x8000) != 0;
  p.reference = plain[11];
  p.mode = plain[12];
  p.command = plain[13];
  p.continuation = plain[14];
  p.index = plain[15];
  p.group = plain[16];
  p.subIndex = plain[17];
  p.data.assign(plain.begin() + 18, plain.end() - 1);
  *out = p;
  return true;
}

}  // namespace bus
