// Frames in words, one line each, and as the named fields that the Wireshark
// dissector (contrib/wireshark/korvane.lua) shows for the same bytes.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "korvane_decode/frame.h"
#include "korvane_decode/parameters.h"

namespace korvane_decode {

// Which way a frame went, seen from the driver: out towards the units, in
// towards the driver.
enum class Direction : uint8_t { Out = 0, In = 1 };

// Where and when a frame was seen, when the source says so.
struct Capture {
  std::optional<Direction> direction;
  std::optional<uint32_t> clockMs;  // the writer's clock (host or simulator time)
};

// The fields, in the order the dissector adds them. Each field has one value,
// several (a scan list's points, an alarm's records) or none (not in this
// frame). Values are printed as tshark prints them with -T fields: numbers in
// decimal, hex fields as 0x and two lower-case digits, booleans as 1 or 0,
// bytes as lower-case hex without separators.
struct Field {
  std::string name;
  std::vector<std::string> values;
};
const std::vector<std::string>& FieldNames();
std::vector<Field> Fields(const Frame& frame, const Capture& capture);
// The fields' values, tab-separated, several values of one field joined by
// commas: a line of "tshark -T fields -e ... -E occurrence=a".
std::string FieldLine(const std::vector<Field>& fields, const std::vector<std::string>& names);

// Describes frames one after the other. It remembers the last scan list sent
// to each unit, so that with a parameter table it can split the unit's reply
// into the points' values.
class Describer {
 public:
  explicit Describer(const ParameterTable* table = nullptr) : table_(table) {}
  // "scan list 0:10 -> 1:1* seq 17 ...", "link ack seq 17", "noise 3 bytes".
  std::string Describe(const Frame& frame);

 private:
  std::string Points(const std::vector<PointId>& points) const;
  std::string Values(const std::vector<PointId>& points, std::span<const uint8_t> data) const;
  std::string Block(PointId block, std::span<const uint8_t> data) const;
  std::string Payload(const Frame& frame);

  const ParameterTable* table_;
  std::map<std::pair<uint8_t, uint8_t>, std::vector<PointId>> lastScan_;
};

}  // namespace korvane_decode
