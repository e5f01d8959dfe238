// The simulator's configuration: the database, the units with their groups and
// initial values, value dynamics, alarm dead bands, faults and line settings.
// Read from one JSON file; docs/korvane-sim.md describes its keys.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "korvane_sim/address.h"
#include "korvane_sim/bytes.h"
#include "korvane_sim/faults.h"
#include "korvane_sim/values.h"

namespace korvane_sim {

class ConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PointDynamics {
  enum class Kind { Constant, Ramp, RandomWalk, Square, Clock };
  Kind kind = Kind::Constant;
  double rate = 0;  // ramp: change per second
  double step = 0;  // random walk: largest change per tick
  double min = -std::numeric_limits<double>::infinity();
  double max = std::numeric_limits<double>::infinity();
  bool wrap = false;  // ramp: past one end of the range, go on from the other end
  double low = 0;     // square wave
  double high = 1;
  uint32_t periodMs = 10000;
};

// A value as the JSON gave it: nothing, a number, on/off, or a text (which
// the point's data type reads: number, "hh:mm", ISO time, text, "raw:HEX").
using ConfigValue = std::variant<std::monostate, double, bool, std::string>;

struct ConfiguredPoint {
  std::string key;  // as written, for messages
  uint8_t index = 0;
  std::optional<uint8_t> group;  // none: every group of the unit
  uint8_t subIndex = 0;          // 255: the whole block (raw only)
  ConfigValue value;
  std::optional<Encoding> encoding;
  std::optional<uint8_t> attribute;
  std::optional<Bytes> raw;
  std::optional<double> deadband;  // set: the point raises alarm events
  std::optional<PointDynamics> dynamics;
};

// A point the unit leaves undefined; empty fields match everything.
struct UndefinedPoint {
  std::optional<uint8_t> index;
  std::optional<uint8_t> group;
  std::optional<uint8_t> subIndex;
};

struct ConfiguredUnit {
  UnitAddress address;
  uint32_t groups = 1;  // groups 0..groups-1 of every index but 128
  std::vector<ConfiguredPoint> points;
  std::vector<UndefinedPoint> undefined;
  // From the end of a request on the line to the start of the unit's answer;
  // none: the line's turnaroundMs.
  std::optional<uint32_t> turnaroundMs;
};

struct Config {
  std::filesystem::path database;  // made absolute against the JSON file's folder
  Address driverAddress{0, 10};    // where alarm events go until a request shows it
  uint32_t seed = 1;
  uint32_t tickMs = 1000;            // how often dynamics and dead bands are evaluated
  uint32_t baud = 0;                 // > 0: both directions paced as a serial line, 10 bits a byte
  uint32_t turnaroundMs = 0;         // every unit's turnaround unless it gives its own
  std::optional<int64_t> startTime;  // seconds since 1970 UTC at simulated time 0; none: now
  bool sequencePerUnit = false;      // every unit numbers its packets on its own
  uint32_t alarmResendMs = 0;        // > 0: an unacknowledged alarm event is sent again
  uint32_t alarmRetries = 2;
  std::vector<ConfiguredUnit> units;
  std::vector<FaultRule> faults;
};

// The bounds of a configuration, so that no file or command line makes the
// simulator wait for days, run out of memory or take a number it would cut.
inline constexpr size_t kMaxUnits = 1024;
inline constexpr uint32_t kMaxGroups = 255;
inline constexpr uint64_t kMaxUnitGroups = 32768;  // the groups of all units together
inline constexpr uint32_t kMaxTickMs = 3600000;
inline constexpr uint32_t kMaxBaud = 10000000;
inline constexpr uint32_t kMaxTurnaroundMs = 60000;
inline constexpr uint32_t kMaxAlarmResendMs = 3600000;
inline constexpr uint32_t kMaxAlarmRetries = 100;
inline constexpr uint32_t kMaxPeriodMs = 86400000;
// The raw blocks of all units together, which the simulator checks against
// the database it loads.
inline constexpr uint64_t kMaxUnitBlockBytes = 64 * 1024 * 1024;

// Throws ConfigError naming the file and the offending key.
Config LoadConfig(const std::filesystem::path& path);
// Throws ConfigError naming the first value outside its bounds. ParseConfig
// and the Simulator check with it, so that a configuration made or changed in
// code (a command line's --baud or --fault) is held to the same bounds.
void CheckConfig(const Config& config);
// baseDir: where a relative database path starts.
Config ParseConfig(std::string_view json, const std::filesystem::path& baseDir);

}  // namespace korvane_sim
