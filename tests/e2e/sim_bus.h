// The driver, loaded by the host stand-in, on a loop port with the controller
// simulator at its far end, in virtual time.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "hostcomm/host.h"
#include "korvane_sim/loop_adapter.h"
#include "korvane_sim/simulator.h"

namespace e2e {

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

class SimBus : public ::testing::Test {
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

  std::unique_ptr<hostcomm::DriverLibrary> driver_;
  std::unique_ptr<korvane_sim::Simulator> sim_;
  std::unique_ptr<korvane_sim::LoopAdapter> line_;
  std::unique_ptr<hostcomm::Channel> channel_;
  std::map<std::string, int16_t> units_;
};

inline int32_t Result(const hostcomm::Request& r) { return r.dcb.result; }
inline int32_t Count(const StatisticsRecord& s, Statistic which) { return s.counters[which]; }

}  // namespace e2e
