// The reference workloads: what the host and the bus do in each recorded
// trace. Every choice comes from the workload's seed, so a run is the same
// on every machine and at every repetition.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace reference {

// A host that keeps a set of tags read, as I/O servers do, with everything
// else a host and a bus can do thrown in at random.
struct MixedWorkload {
  std::string name;  // the trace file's name
  uint32_t seed;
  int liveUnits;     // answering units 1:1, 1:2g, 1:3, ...
  int silentUnits;   // units that never answer, 2:1, 2:2, ...
  int groups;        // groups per unit
  int tags;          // points the host keeps reading
  uint32_t seconds;  // of host activity
  std::string faultsJson;
  std::map<std::string, std::string> settings;
  bool traceLog;
  uint32_t baud = 0;  // the simulator's line (BusSetup)
  uint32_t turnaroundMs = 0;
};

// Thousands of points over many units at once: many scan lists, whole
// blocks beside single points of the same index, then expiries of most of
// them in the same cache pass, and a second load.
struct ManyPointsWorkload {
  std::string name;
  int units;
  int groups;
  std::map<std::string, std::string> settings;
  uint32_t baud = 0;
  uint32_t turnaroundMs = 0;
};

// gtest names a failing case by its workload.
inline void PrintTo(const MixedWorkload& w, std::ostream* out) { *out << w.name; }
inline void PrintTo(const ManyPointsWorkload& w, std::ostream* out) { *out << w.name; }

std::vector<MixedWorkload> MixedWorkloads();
std::vector<ManyPointsWorkload> ManyPointsWorkloads();

// Each runs its workload and gives the trace lines; failures to set the bus
// up are reported through gtest.
std::vector<std::string> RunWorkload(const MixedWorkload& w);
std::vector<std::string> RunWorkload(const ManyPointsWorkload& w);

}  // namespace reference
