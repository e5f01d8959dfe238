// The command line of korvane-sim.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "korvane_sim/faults.h"
#include "parse_result.h"

struct Options {
  std::string config;  // empty: the default configuration
  std::string database;
  std::string listen = "127.0.0.1:20700";
  bool allowRemote = false;
  bool pty = false;
  std::string control;  // loopback HOST:PORT for control commands, empty: none
  bool readStdin = true;
  std::vector<korvane_sim::FaultRule> faults;
  std::optional<uint32_t> seed;
  std::optional<uint32_t> baud;
  std::optional<uint32_t> turnaround;  // ms, for the units that give none
  std::string log;                     // file, "-" for standard output, empty: no frame log
  std::string pcap;                    // capture file, empty: none
};

// Fills *options from the command line; the result says whether to run.
toolcli::ParseResult ParseOptions(int argc, const char* const* argv, Options* options);
// The --help text.
std::string UsageText();
