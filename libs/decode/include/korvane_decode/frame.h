// One frame of the bus taken apart: the framing (start and end markers,
// doubled DLE bytes, the XOR checksum), the packet header and the data. The
// tools read frames that anyone may have written, so nothing here trusts a
// length or a count that the bytes carry.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "korvane_bus/deframer.h"
#include "korvane_bus/framing.h"
#include "korvane_hex/hex.h"

namespace korvane_decode {

using Bytes = std::vector<uint8_t>;

using korvane_bus::kDle;
using korvane_bus::kEndCode;
using korvane_bus::kLengthBase;
using korvane_bus::kStartCode;
inline constexpr uint8_t kDataPacket = korvane_bus::kDataPacketType;
inline constexpr uint8_t kLinkAck = korvane_bus::kLinkAckType;

namespace command = korvane_bus::command;

// A reply carries mode 3; so does the driver's acknowledgement of an alarm
// event, which answers the event.
inline constexpr uint8_t kReplyMode = 3;
using korvane_bus::kScanListDeleteGroup;
using korvane_bus::kScanListDeleteIndex;
inline constexpr size_t kAlarmRecordSize = 16;

enum class FrameStatus {
  Good,
  BadChecksum,  // well framed, the XOR over type..checksum is not 0
  Damaged,      // a DLE followed by neither DLE nor an end code, or no end marker
  TooShort,     // fewer than three bytes between the markers
  Noise,        // bytes outside any frame
};
const char* StatusName(FrameStatus status);

struct Address {
  uint8_t network = 0;
  uint8_t node = 0;
  bool flag = false;  // bit 15 of the address word
};
std::string ToString(Address a);  // "1:5"

// A parameter as the bus names it: index, group (from 0), sub-index.
struct PointId {
  uint8_t index = 0;
  uint8_t group = 0;
  uint8_t subIndex = 0;
};

struct AlarmRecord {
  uint8_t kind = 0;  // 1 value change, 2 on command
  PointId point;
  int32_t seconds = 0;  // since 1970 UTC
  Bytes head;           // the first six bytes of the point's record
};

struct Frame {
  FrameStatus status = FrameStatus::Good;
  Bytes raw;   // as on the line, markers and doubled bytes included
  Bytes body;  // undoubled, packet type through checksum
  // Set for a good frame whose body is long enough for them.
  uint8_t type = 0;
  uint8_t sequence = 0;
  bool hasHeader = false;  // a data packet with its whole header
  uint8_t length = 0;
  uint8_t variant = 0;
  uint8_t spare = 0;
  Address destination;
  Address source;
  uint8_t reference = 0;
  uint8_t mode = 0;
  uint8_t command = 0;
  uint8_t continuation = 0;
  PointId point;
  Bytes data;
  uint8_t checksum = 0;
  std::string problem;  // why a good frame is not a usable packet, if it is not

  bool IsAck() const { return status == FrameStatus::Good && type == kLinkAck; }
  bool IsPacket() const { return hasHeader && problem.empty(); }
  bool IsReply() const { return mode == kReplyMode; }
};

// Reads a frame as on the line (raw bytes from the start marker through the
// end marker), or noise when it does not start with the start marker.
Frame DecodeFrame(std::span<const uint8_t> raw);
// The driver's debug output shows a received frame after it has undoubled
// it: bytes that do not read as a good frame from the line are tried so.
Frame DecodeTraceFrame(std::span<const uint8_t> raw);
// Checks the checksum of f.body and reads the header from it.
void ReadBody(Frame& f);

// The class (bits 5-7) and subcode (bits 0-4) of a command byte by name.
std::string ClassName(uint8_t command);
std::string SubcodeName(uint8_t command);
// What the packet is: "scan list", "write", "scan-list delete", "alarm event",
// "alarm ack", ... or "command 0xNN".
std::string CommandName(const Frame& frame);

// The triples of a scan-list request; empty for anything else.
std::vector<PointId> ScanListPoints(const Frame& frame);
// The records of an alarm event; empty for anything else.
std::vector<AlarmRecord> AlarmRecords(const Frame& frame);
// A one-byte reply: the unit does not define the point (or one of the points).
bool IsUndefinedReply(const Frame& frame);

// Cuts frames out of a byte stream that arrives in pieces with the bus
// library's deframer, and keeps the bytes outside frames: bytes before a start
// marker are noise, a start marker inside a frame starts a new one, and a
// frame longer than any the bus allows is damaged.
class FrameCutter {
 public:
  // The pieces completed by these bytes: frames and runs of noise, in order.
  std::vector<Bytes> Feed(std::span<const uint8_t> bytes);
  // What is left at the end of the stream (a partial frame or noise).
  std::optional<Bytes> Flush();

 private:
  korvane_bus::Deframer deframer_;
  Bytes noise_;
};

// The bytes on the line for a packet given from its type through its last
// data byte: the checksum appended, every DLE doubled, the markers around.
inline Bytes FrameOf(std::span<const uint8_t> packet) { return korvane_bus::FramePacket(packet); }

inline std::string Hex(std::span<const uint8_t> bytes) {  // "10 1F 02"
  return korvane_hex::Hex(bytes);
}
// Hex pairs separated by blanks; nullopt for anything else.
inline std::optional<Bytes> ParseHex(const std::string& text) {
  return korvane_hex::ParseHex(text, korvane_hex::HexSyntax::kSeparatedPairs);
}

}  // namespace korvane_decode
