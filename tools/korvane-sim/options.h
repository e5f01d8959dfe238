// The command line of korvane-sim.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "korvane_sim/faults.h"

struct Options {
  std::string config;  // empty: the default configuration
  std::string database;
  std::string listen = "127.0.0.1:20700";
  bool allowRemote = false;
  bool pty = false;
  std::string control;  // loopback HOST:PORT for control commands, empty: none
  bool readStdin = true;
  std::vector<korvane_sim::FaultSpec> faults;
  std::optional<uint32_t> seed;
  std::optional<uint32_t> baud;
  std::string log;  // file, "-" for standard output, empty: no frame log
  bool help = false;
};

// Throws std::invalid_argument with a message for the user.
Options ParseOptions(int argc, char** argv);
extern const char* const kUsage;
