// What parsing a tool's command line comes to, and the exit status of a
// usage error: the parts of the shared conventions that callers of a parser
// see. Kept apart from the parser so that code handling the outcome does not
// compile the whole CLI11 header.
#pragma once

#include <optional>
#include <ostream>
#include <string>

namespace toolcli {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;  // bad command line, the same for every tool

enum class Parsed { kRun, kHelp, kVersion, kUsageError };

struct ParseResult {
  Parsed kind = Parsed::kRun;
  std::string text;  // the help text, the version text, or the error without the tool's name
};

// Prints help or version on out, or the error with a hint on err, and gives
// the exit status to end with; nothing when the tool goes on to run.
std::optional<int> Finish(const ParseResult& result, const std::string& tool, std::ostream& out,
                          std::ostream& err);

// "korvane-poll: REASON" and the hint to ask for help, as every tool prints
// a usage error.
std::string UsageErrorText(const std::string& tool, const std::string& reason);

}  // namespace toolcli
