// Framing of the bus: DLE 0x1F ... checksum DLE 0x17, every DLE inside a frame
// sent twice, the checksum an XOR over the undoubled bytes from the packet type
// up to the byte before it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "korvane_bus/deframer.h"
#include "korvane_sim/bytes.h"
#include "korvane_sim/packet.h"

namespace korvane_sim {

using korvane_bus::XorChecksum;

// The undoubled bytes of a data packet from its type through its checksum.
// Throws std::length_error beyond kMaxPacketData data bytes.
Bytes PacketBody(const Packet& packet);

// Puts the markers around a body (type through checksum) and doubles every DLE.
using korvane_bus::FrameBody;

// FrameBody(PacketBody(packet)).
Bytes EncodeFrame(const Packet& packet);

// The link acknowledgement of a received packet.
Bytes EncodeLinkAck(uint8_t sequence);

// What a good body (checksum verified) holds.
struct LinkAck {
  uint8_t sequence = 0;
  bool operator==(const LinkAck&) const = default;
};
struct MalformedBody {
  std::string problem;
};
using ParsedBody = std::variant<Packet, LinkAck, MalformedBody>;
ParsedBody ParseBody(std::span<const uint8_t> body);

// Frames cut out of the byte stream by the bus library's deframer: the
// simulator receives with the same rules as the decoder and the tests.
using ReceivedFrame = korvane_bus::CutFrame;
using FrameDecoder = korvane_bus::Deframer;

}  // namespace korvane_sim
