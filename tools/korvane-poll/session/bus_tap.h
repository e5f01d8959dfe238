// The bytes on the channel's port as the host moved them, cut into frames:
// written to the --pcap capture, and the raw records that replies carried
// kept, so that a hex point shows the record the driver cached.
#pragma once

#include <korvane_decode/describe.h>
#include <korvane_decode/pcap.h>

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>

namespace poll {

class BusTap {
 public:
  explicit BusTap(const korvane_decode::ParameterTable* table) : table_(table) {}
  // Every frame from now on also goes into this capture.
  bool OpenCapture(const std::string& path, std::string* error);
  void Add(bool written, std::span<const uint8_t> bytes, korvane_decode::WallTime at,
           uint32_t clockMs);
  // Writes what is left of partial frames into the capture.
  void Finish(korvane_decode::WallTime at, uint32_t clockMs);

  // The raw record of a point of a unit as the last reply that held it
  // carried it: a reply for the point itself, its whole block, or a scan
  // list; nothing when no reply held it.
  std::optional<korvane_decode::Bytes> Record(uint8_t network, uint8_t node,
                                              korvane_decode::PointId point) const;
  // The host time at which a reply last brought the point's record (for
  // the point, its block or in a scan list); nothing when none did.
  std::optional<uint32_t> HeardAt(uint8_t network, uint8_t node,
                                  korvane_decode::PointId point) const;
  // The last alarm event the unit sent, its packets gathered into one
  // message; nothing when it sent none.
  std::optional<korvane_decode::Frame> LastAlarm(uint8_t network, uint8_t node) const;

 private:
  using Key = std::tuple<uint8_t, uint8_t, uint8_t, uint8_t, uint8_t>;
  struct Seen {
    korvane_decode::Bytes bytes;
    uint64_t order = 0;
    uint32_t clockMs = 0;  // host time it came
  };
  // The stored record of a point and that of its block, either when none.
  std::pair<const Seen*, const Seen*> Find(uint8_t network, uint8_t node,
                                           korvane_decode::PointId point) const;
  // A received packet joins the message being gathered; a whole message is
  // kept as one frame with all its data, as the driver takes it.
  void Gather(const korvane_decode::Frame& packet);
  void Keep(const korvane_decode::Frame& frame);
  void Store(const korvane_decode::Frame& frame, korvane_decode::PointId point,
             korvane_decode::Bytes bytes);

  const korvane_decode::ParameterTable* table_;
  std::unique_ptr<korvane_decode::PcapWriter> capture_;
  korvane_decode::FrameCutter cutters_[2];
  std::map<std::pair<uint8_t, uint8_t>, std::vector<korvane_decode::PointId>> lastScan_;
  std::map<Key, Seen> records_;
  std::map<std::pair<uint8_t, uint8_t>, korvane_decode::Frame>
      alarms_;  // by unit  // by unit and point; sub-index 255: a whole block
  // The message being received: its data so far, the sequence number of the
  // last packet handled (a repetition of it is dropped).
  korvane_decode::Bytes message_;
  std::optional<uint8_t> lastReceived_;
  uint64_t order_ = 0;
  uint32_t now_ = 0;  // host time of the bytes being handled
};

}  // namespace poll
