// The driver, loaded by the host stand-in, on a loop port with the controller
// simulator at its far end, in virtual time. The same fixture and scenario
// steps serve the Linux and the Windows test programs; each program supplies
// the few paths that differ between them (sample_paths.cpp in its folder).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hostcomm/host.h"
#include "korvane_sim/loop_adapter.h"
#include "korvane_sim/simulator.h"
#include "support/loaded_channel.h"

namespace e2e {

// The driver library the host loads.
std::string DriverPath();
// korvane.dbf as the simulator's configuration (JSON) names it.
std::string SimulatorDatabasePath();
// The directory of korvane.dbf as the host's profile names it.
std::string HostDatabaseDirectory();

constexpr uint8_t kWholeBlock = 1;
constexpr uint8_t kScanList = 2;
constexpr uint8_t kPeriodic = 4;

// How a test reads a point, and how it compares the host's value with the
// simulator's engineering form.
enum class Form {
  Number,   // value type 7 of a text format 3 point: "21.50", "06:30"
  Integer,  // value type 2 of an unsigned field: 32-bit number
  Float,    // value type 2 of a fixed-point field: single precision
  OnOff,    // value type 1: 0xFFFF or 0
  Text,     // value type 7 of a plain text: 16 characters, zero-filled
  Date,     // value type 7 of text format 1
  Clock,    // value type 7 of text format 2
};

struct Point {
  std::string unit;  // as the simulator names it: "1:5"
  uint8_t index;
  uint8_t group;
  uint8_t subIndex;
  uint8_t flags;
  Form form;
};
std::string Describe(const Point& p);

// The simulator's configuration of one unit with points of every data type;
// base shifts its numbers so that no two units agree.
std::string UnitJson(const std::string& address, int groups, double base);

struct WriteCase {
  Point point;  // how the host reads it back
  uint8_t valueType;
  std::vector<uint8_t> value;
  int16_t bitCount;
  std::string expected;  // in the point's form
};
std::vector<uint8_t> FloatBytes(float f);
std::vector<uint8_t> TextBytes(const std::string& text, size_t size);

class SimBus : public fixture::LoadedFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the simulator with this configuration (JSON, the database key is
  // filled in), opens and starts the channel with these settings.
  void Start(const std::string& unitsJson, const std::string& faultsJson = "[]",
             const std::map<std::string, std::string>& settings = {});
  // InitUnit of every unit of the configuration; the unit numbers by address.
  void TakeUnits(const std::vector<std::string>& addresses);

  bool RunUntil(const std::function<bool()>& done, uint32_t limitMs);
  std::unique_ptr<hostcomm::Request> Read(const Point& p);
  // Waits for the request's completion and checks that it succeeded.
  void Complete(hostcomm::Request& r, uint32_t limitMs = 10000);
  // The simulator's value of the point, in the form the host reads it.
  std::string Expected(const Point& p) const;
  // What the host read, in the same form.
  static std::string Got(const Point& p, const hostcomm::Request& r);

  korvane_sim::Address AddressOf(const std::string& unit) const;
  korvane_sim::SimTime Now() const { return korvane_sim::SimTime(hostcomm::Now()); }

  // The scenario's steps.
  // Reads every point and checks the values against the simulator's.
  void ReadAndCompare(const std::vector<Point>& points);
  // Two rounds of reads, the second served from the cache, both agreeing
  // with the simulator; the unit saw single reads and scan lists.
  void ReadTwiceAndCompare(const std::vector<Point>& points, const std::string& unit);
  // Caches the point, writes it, and reads it back at both ends.
  void WriteAndReadBack(const WriteCase& c);
  // Changed values of unit 1:5 stay cached until an alarm event names one of
  // them; that one alone is read again.
  void AlarmEventRereadsItsPoint();
  // The channel's statistics against the counters of these units; gives the
  // number of alarm events the units sent.
  uint64_t ExpectStatisticsAgree(const StatisticsRecord& s, const std::vector<std::string>& units);

  std::unique_ptr<korvane_sim::Simulator> sim_;
  std::unique_ptr<korvane_sim::LoopAdapter> line_;
  std::map<std::string, int16_t> units_;
};

inline int32_t Result(const hostcomm::Request& r) { return r.dcb.result; }
inline int32_t Count(const StatisticsRecord& s, Statistic which) { return s.counters[which]; }

}  // namespace e2e
