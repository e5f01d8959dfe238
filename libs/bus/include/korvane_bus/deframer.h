// Cutting frames out of a byte stream that arrives in pieces of any size, for
// everything apart from the driver: a receiver's rules, stated once.
//
// Bytes outside frames are noise. A DLE 0x1F starts a frame; inside it a DLE
// DLE is one data DLE and DLE 0x17 ends it. A DLE 0x1F inside a frame ends
// that frame as damaged and starts a new one there, so one lost end marker
// costs only one frame; a DLE followed by any other byte ends the frame as
// damaged, and so does a frame longer than any the bus allows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "korvane_bus/framing.h"

namespace korvane_bus {

// A frame cut out of the byte stream.
struct CutFrame {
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

// Longer than any frame the bus allows (18-byte header and 111 data bytes,
// all doubled): a frame that reaches it without its end is damaged.
inline constexpr size_t kLongestRawFrame = 300;

class Deframer {
 public:
  // Takes one byte; true when it completed a frame, which frame() holds
  // until the next frame completes (Feed and FeedKept take it from there).
  bool Push(uint8_t b);
  const CutFrame& frame() const { return done_; }

  // The frames completed by these bytes, in order.
  std::vector<CutFrame> Feed(std::span<const uint8_t> bytes);
  // The same frames as Feed, held by the deframer until its next call: their
  // buffers are used again, so a steady stream of frames allocates nothing.
  std::span<const CutFrame> FeedKept(std::span<const uint8_t> bytes);

  // Forgets a partial frame (a new connection begins); the noise count stays.
  void Reset();
  // Bytes outside frames so far, start markers not counted. A DLE that may
  // begin a start marker is counted when the byte after it shows it does not.
  uint64_t noiseBytes() const { return noise_; }
  // Inside a frame: its start marker seen, its end not yet.
  bool InFrame() const { return state_ == State::Body || state_ == State::BodyDle; }
  // Inside a frame, or after a DLE that may begin a start marker.
  bool Pending() const { return state_ != State::Hunt; }
  // The partial frame as on the line so far (empty outside a frame).
  const Bytes& partial() const { return raw_; }

 private:
  enum class State { Hunt, HuntDle, Body, BodyDle };
  void Hunt(uint8_t b);
  void HuntDle(uint8_t b);
  bool BodyDle(uint8_t b);
  // The frame cut out so far becomes frame().
  void Finish(CutFrame::Status status);

  State state_ = State::Hunt;
  Bytes raw_;
  Bytes body_;
  CutFrame done_;
  uint64_t noise_ = 0;
  std::vector<CutFrame> kept_;  // the first keptCount_ are this call's
  size_t keptCount_ = 0;
};

}  // namespace korvane_bus
