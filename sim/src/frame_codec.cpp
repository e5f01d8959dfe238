#include "korvane_sim/frame_codec.h"

#include <stdexcept>

namespace korvane_sim {
namespace {

// Offsets within a body (the undoubled frame without its start marker).
constexpr size_t kTypeAt = 0;
constexpr size_t kSequenceAt = 1;
constexpr size_t kLengthAt = 2;
constexpr size_t kDataAt = 16;
// Header bytes plus the checksum: the shortest data packet body.
constexpr size_t kShortestPacketBody = kDataAt + 1;

void PutWord(Bytes& out, uint16_t word) {
  out.push_back(static_cast<uint8_t>(word & 0xFF));
  out.push_back(static_cast<uint8_t>(word >> 8));
}

uint16_t WordAt(std::span<const uint8_t> body, size_t at) {
  return static_cast<uint16_t>(body[at] | (body[at + 1] << 8));
}

}  // namespace

Bytes PacketBody(const Packet& p) {
  if (p.data.size() > kMaxPacketData) {
    throw std::length_error("a packet carries at most 111 data bytes, not " +
                            std::to_string(p.data.size()));
  }
  Bytes body;
  body.reserve(kShortestPacketBody + p.data.size());
  body.push_back(p.type);
  body.push_back(p.sequence);
  body.push_back(static_cast<uint8_t>(kLengthBase + p.data.size()));
  body.push_back(p.variant);
  body.push_back(p.spare);
  PutWord(body, AddressWord(p.destination, p.destinationFlag));
  PutWord(body, AddressWord(p.source, p.sourceFlag));
  body.push_back(p.reference);
  body.push_back(p.mode);
  body.push_back(p.command);
  body.push_back(p.continuation);
  body.push_back(p.index);
  body.push_back(p.group);
  body.push_back(p.subIndex);
  body.insert(body.end(), p.data.begin(), p.data.end());
  body.push_back(XorChecksum(body));
  return body;
}

Bytes EncodeFrame(const Packet& packet) { return FrameBody(PacketBody(packet)); }

Bytes EncodeLinkAck(uint8_t sequence) {
  const uint8_t body[] = {kLinkAckType, sequence, static_cast<uint8_t>(kLinkAckType ^ sequence)};
  return FrameBody(body);
}

ParsedBody ParseBody(std::span<const uint8_t> body) {
  if (body.size() < 3) return MalformedBody{"fewer than three bytes"};
  const uint8_t type = body[kTypeAt];
  if (type == kLinkAckType) {
    if (body.size() != 3) return MalformedBody{"link acknowledgement of odd length"};
    return LinkAck{body[kSequenceAt]};
  }
  if (type != kDataPacketType) return MalformedBody{"unknown packet type " + std::to_string(type)};
  if (body.size() < kShortestPacketBody)
    return MalformedBody{"data packet shorter than its header"};
  const size_t dataCount = body.size() - kShortestPacketBody;
  if (body[kLengthAt] != kLengthBase + dataCount) {
    return MalformedBody{"length byte " + std::to_string(body[kLengthAt]) + " for " +
                         std::to_string(dataCount) + " data bytes"};
  }
  Packet p;
  p.type = type;
  p.sequence = body[kSequenceAt];
  p.variant = body[3];
  p.spare = body[4];
  p.destination = AddressFromWord(WordAt(body, 5));
  p.destinationFlag = FlagFromWord(WordAt(body, 5));
  p.source = AddressFromWord(WordAt(body, 7));
  p.sourceFlag = FlagFromWord(WordAt(body, 7));
  p.reference = body[9];
  p.mode = body[10];
  p.command = body[11];
  p.continuation = body[12];
  p.index = body[13];
  p.group = body[14];
  p.subIndex = body[15];
  p.data.assign(body.begin() + kDataAt, body.end() - 1);
  return p;
}

}  // namespace korvane_sim
