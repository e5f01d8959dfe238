// Framing of the bus: DLE 0x1F ... checksum DLE 0x17, every DLE inside a frame
// sent twice, the checksum an XOR over the undoubled bytes from the packet type
// up to the byte before it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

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

// A frame cut out of the byte stream.
struct ReceivedFrame {
  enum class Status {
    Good,         // checksum right
    BadChecksum,  // well framed, checksum wrong
    TooShort,     // fewer than three bytes between the markers
    Damaged,      // a DLE followed by something other than DLE, 0x17 or 0x1F,
                  // a new start inside the frame, or an endless frame
  };
  Status status = Status::Good;
  Bytes raw;   // the bytes as on the line, markers included
  Bytes body;  // undoubled, packet type through checksum
};

// Cuts frames out of a byte stream that arrives in arbitrary pieces. Bytes
// outside frames are counted as noise; a DLE 0x1F inside a frame restarts
// the frame there, so one lost end marker costs only one frame.
class FrameDecoder {
 public:
  std::vector<ReceivedFrame> Feed(std::span<const uint8_t> bytes);
  // The same frames as Feed, held by the decoder until its next call: their
  // buffers are used again, so a steady stream of frames allocates nothing.
  std::span<const ReceivedFrame> FeedKept(std::span<const uint8_t> bytes);
  // Forgets a partial frame (a new connection begins).
  void Reset();
  uint64_t noiseBytes() const { return noise_; }

 private:
  enum class State { Hunt, HuntDle, Body, BodyDle };
  // The frame cut out so far, appended to the kept frames.
  void Finish(ReceivedFrame::Status status);

  State state_ = State::Hunt;
  Bytes raw_;
  Bytes body_;
  uint64_t noise_ = 0;
  std::vector<ReceivedFrame> kept_;  // the first keptCount_ are this call's
  size_t keptCount_ = 0;
};

}  // namespace korvane_sim
