// The command line of korvane-poll.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/parameter_set_cli.h"
#include "parse_result.h"

namespace poll {

// CsvWide: one row per refresh with a column per point, for a spreadsheet.
enum class Format { Text, Json, Csv, CsvWide };

// One point given on the command line, still as text: it is resolved once
// the unit-type database has been read.
struct PointArgument {
  std::string point;                 // "AB1.2", "[12]01.2", "12/0.2"
  std::string type;                  // "" = from the database
  std::optional<std::string> value;  // set: a write
};

struct UnitArgument {
  std::string address;  // "1:5", "1:5g"
  std::vector<PointArgument> points;
};

struct Options {
  // Set-up
  std::string driver;  // "" = the library beside the program
  std::string config;
  std::vector<std::pair<std::string, std::string>> settings;  // --set, canonical key names
  std::string database;
  std::string port;                                               // "" = sim
  std::vector<std::pair<std::string, std::string>> portSettings;  // --port-set
  int16_t unitTableSize = 16;
  // Requests
  std::vector<UnitArgument> units;
  uint8_t flags = 0;
  // Modes
  bool watch = false;
  uint32_t watchIntervalMs = 1000;
  uint32_t watchCount = 0;  // 0 = until interrupted
  std::optional<std::string> script;
  bool keepGoing = false;
  bool quiet = false;             // --quiet: no host messages on standard error
  bool minutesAsNumbers = false;  // --minutes-as-numbers: "06:30" read as 390  // --keep-going: a
                                  // script goes on after a failed line
  bool stats = false;
  std::string scanList;                             // --scan: "" = no bus scan
  double scanTimeoutSeconds = 0.3;                  // one probe read of the scan
  std::optional<ParameterSetCommand> parameterSet;  // dump or restore
  // Output
  Format format = Format::Text;
  bool formatGiven = false;  // scripts answer in JSON unless told otherwise
  std::optional<int> traceMode;
  std::string traceFile;
  std::string pcap;  // capture of every frame, "" = none
  bool alarms = false;
  bool log = false;
  // Host
  double timeoutSeconds = 30;
  double speed = 1;  // 0 = as fast as the machine runs
  bool help = false;
  bool version = false;
  // The program whose messages the session prints ("korvane-poll: host: ...").
  std::string tool = "korvane-poll";
};

struct ParseOutcome {
  std::optional<Options> options;  // set unless the command line is wrong
  std::string error;               // set when options is empty
  toolcli::ParseResult result;     // what main prints and ends with
};

ParseOutcome ParseCommandLine(const std::vector<std::string>& args);
std::string HelpText();

// The [KORVANE] settings the driver reads, in canonical spelling.
const std::vector<std::string>& KnownSettings();
// True for "network:node" with an optional g mark.
bool IsUnitAddress(const std::string& text);

}  // namespace poll
