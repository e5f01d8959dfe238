// Captures of the bus in the pcap format, one record per frame, for
// korvane-decode and Wireshark (link type USER0, 147). Every record starts
// with an 8-byte header of its own, all numbers little-endian:
//
//   offset 0  1 byte   version, 1
//   offset 1  1 byte   direction: 0 from the driver towards the units,
//                      1 from the units towards the driver
//   offset 2  2 bytes  length of this header, 8
//   offset 4  4 bytes  the writer's clock in milliseconds (host time for
//                      korvane-poll, simulator time for korvane-sim)
//
// followed by the frame exactly as on the line (markers and doubled DLE bytes
// included). Bytes outside frames are written as records of their own.
#pragma once

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "korvane_decode/describe.h"
#include "korvane_decode/frame.h"

namespace korvane_decode {

inline constexpr uint32_t kLinkTypeUser0 = 147;
inline constexpr uint8_t kCaptureVersion = 1;
inline constexpr size_t kCaptureHeaderSize = 8;

using WallTime = std::chrono::system_clock::time_point;

class PcapWriter {
 public:
  // Creates (truncates) the file and writes the file header.
  static std::unique_ptr<PcapWriter> Open(const std::string& path, std::string* error);
  ~PcapWriter();
  // Bytes that went over the line in one direction, in whatever pieces the
  // port gave them: each frame they complete becomes one record.
  void Add(Direction direction, std::span<const uint8_t> bytes, WallTime at, uint32_t clockMs);
  // Writes what is left of partial frames (at the end of a run).
  void Finish(WallTime at, uint32_t clockMs);

 private:
  explicit PcapWriter(std::ofstream out) : out_(std::move(out)) {}
  void Record(Direction direction, std::span<const uint8_t> raw, WallTime at, uint32_t clockMs);
  std::ofstream out_;
  FrameCutter cutters_[2];
};

struct CapturedFrame {
  Capture capture;
  WallTime at;
  Bytes raw;
};

// True when the bytes start like a pcap file (either byte order).
bool LooksLikePcap(std::span<const uint8_t> head);

// The packets of a capture as the file holds them, with its link type.
struct CaptureRecord {
  WallTime at;
  Bytes bytes;
};
struct CaptureRecords {
  uint32_t linkType = 0;  // the pcap LINKTYPE_ number
  std::vector<CaptureRecord> records;
};
// Reads the records of a classic pcap file of any link type; nothing, with
// the reason, when the file is not one or is cut short.
std::optional<CaptureRecords> ReadPcapRecords(std::span<const uint8_t> file, std::string* error);
// One record of link type USER0 as written above (number: its place, for the
// reason).
std::optional<CapturedFrame> ReadUser0Record(const CaptureRecord& record, size_t number,
                                             std::string* error);
// Reads a whole capture of link type USER0 written as above; nothing, with
// the reason, when the file is not one or is cut short.
std::optional<std::vector<CapturedFrame>> ReadPcap(std::span<const uint8_t> file,
                                                   std::string* error);

}  // namespace korvane_decode
