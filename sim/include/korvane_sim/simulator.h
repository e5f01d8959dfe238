// The controller simulator: the units of one bus line behind one connection.
// Transport-agnostic: the caller feeds it the bytes the driver wrote, asks it
// for the bytes to hand back, and tells it the time. Time is a count of
// milliseconds from any fixed zero (a virtual clock, or a steady clock since
// start); it must not run backwards.
//
//   Simulator sim(LoadConfig("examples/sim.json"));
//   sim.Receive(bytesFromDriver, now);
//   for (auto& chunk : sim.TakeOutput(now)) write(chunk);  // one write each
//   sim.Advance(later);  // value dynamics, alarm events, delayed output
//   if (auto due = sim.NextDue()) ...wake up then...
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korvane_sim/address.h"
#include "korvane_sim/bytes.h"
#include "korvane_sim/config.h"
#include "korvane_sim/counters.h"
#include "korvane_sim/database.h"
#include "korvane_sim/faults.h"
#include "korvane_sim/point_ref.h"

namespace korvane_sim {

using SimTime = std::chrono::milliseconds;

// The byte a unit answers with, alone, for a point it does not define.
inline constexpr uint8_t kUndefinedReply = 0x00;

class Simulator {
 public:
  // Loads config.database (a korvane.dbf). Throws DatabaseError, ConfigError.
  explicit Simulator(Config config);
  Simulator(Config config, Database database);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // ---- The line ----
  // Bytes from the driver, in any pieces. Runs Advance(now) first.
  void Receive(std::span<const uint8_t> bytes, SimTime now);
  // Evaluates dynamics and dead bands at every tick up to now (ticks fall on
  // multiples of tickMs), sends alarm events and resends.
  void Advance(SimTime now);
  // Bytes due on the line by now, in order; each element is one write (split
  // frames come as several).
  std::vector<Bytes> TakeOutput(SimTime now);
  // The earliest time at which TakeOutput or Advance has something to do.
  std::optional<SimTime> NextDue() const;
  // A new connection: the partial frame received and the output not yet taken
  // are dropped; values, counters and sequence numbers stay.
  void ResetLine();
  // Back to the moment after construction: the units' values, counters,
  // sequence numbers and pending alarm events, the faults (as configured:
  // those added since are dropped), the line and its clock are as a new
  // simulator of the same configuration and database has them. The log sink
  // stays. Cheaper than a new simulator: nothing is copied or checked again.
  void Restart();

  // ---- Units and values ----
  std::vector<UnitAddress> Units() const;
  const Database& database() const;
  // The raw record of a point (sub-index 255: the whole block); none when the
  // unit does not define it.
  std::optional<Bytes> Record(Address unit, PointRef point) const;
  // The engineering form ("21.50", "on", "\"text\"", "08:15", ISO time).
  std::optional<std::string> Value(Address unit, PointRef point) const;
  // Sets a point from text as the configuration's values are written (see
  // SetFromText in values.h). A change beyond a dead band raises an alarm
  // event at once. Returns an error text, empty on success.
  std::string Set(Address unit, PointRef point, std::string_view value, SimTime now);
  // Sends an alarm event naming these points (they need not be defined).
  // False when there is no such unit or it is silent.
  bool RaiseAlarm(Address unit, const std::vector<PointRef>& points, SimTime now);

  // ---- Faults and observation ----
  FaultSet& faults();
  const UnitCounters* Counters(Address unit) const;
  const LineCounters& line() const;
  std::string CountersText() const;
  // Every frame in and out, with time, direction, hex bytes and decoded
  // fields, one line each; also notes about configuration and faults.
  void SetLog(std::function<void(const std::string&)> sink);

  // The control channel: one command line in, the answer out (ending in a
  // newline). Commands: help, units, counters, faults, get, set, alarm, fault.
  std::string Command(std::string_view line, SimTime now);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvane_sim
