// A small database, two units on it, and a simulator on a hand-driven clock,
// for tests that send request frames written out as hex and compare the
// exact bytes the units send back.
#pragma once

#include <memory>
#include <string>

#include "korvane_sim/config.h"
#include "korvane_sim/database.h"
#include "korvane_sim/simulator.h"

// Index 12: 8-byte number (AB prefix), 6-byte on/off, 2-byte on/off (block 16).
// Index 3: 18-byte text, 3-byte number. Index 20: seven texts (block 126).
// Index 128: text and a 5-byte number (block 23).
korvane_sim::Database SmallDatabase();

// Units 1:5 (two groups) and 3:5g (one group), driver 0:10, start time
// 2024-01-01T00:00:00Z, with: 1:5 12.0.0 = 21.5, 12.*.1 = on, 3.0.0 "Hall",
// 3.0.1 06:30, 20.0.0 "first", 20.0.6 "last", unit block "KV-100" and 2.6;
// 3:5g unit block "G-UNIT". extraJson: top-level members, each followed by
// a comma; extraPointsOf15: more points of 1:5, each preceded by a comma.
std::string SmallConfigJson(const std::string& extraJson = "",
                            const std::string& extraPointsOf15 = "");
korvane_sim::Config SmallConfig(const std::string& extraJson = "",
                                const std::string& extraPointsOf15 = "");

struct SimLine {
  explicit SimLine(korvane_sim::Config config = SmallConfig());
  // Feeds the bytes at the current time and returns all output due by then.
  std::string Send(const std::string& hex);
  // All output due by the current time, chunks joined.
  std::string Take();
  void AdvanceTo(int64_t ms);

  korvane_sim::Simulator sim;
  korvane_sim::SimTime now{0};
};
