// The command-line conventions every tool shares: one CLI11 application per
// tool with the same help layout, --help and --version, the same wording of
// usage errors, and exit status 2 for them.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace toolcli {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;  // bad command line, the same for every tool

// Sets the tool's conventions on app: -h/--help, --version with the
// package's version, the help layout, and unknown options kept for Parse to
// report. usage: the synopsis, one form a line, without "Usage:".
void Configure(CLI::App& app, const std::string& tool, const std::string& usage,
               const std::string& description);
// The same for a subcommand of a tool (korvane-dbf write).
void ConfigureSubcommand(CLI::App& sub, const std::string& usage, const std::string& description);

enum class Parsed { kRun, kHelp, kVersion, kUsageError };

struct ParseResult {
  Parsed kind = Parsed::kRun;
  std::string text;  // the help text, the version text, or the error without the tool's name
};

// Parses the arguments (without the program name). Every mistake comes
// back as kUsageError with a reason that names the option.
ParseResult Parse(CLI::App& app, const std::vector<std::string>& args);
ParseResult Parse(CLI::App& app, int argc, const char* const* argv);

// Prints help or version on out, or the error with a hint on err, and gives
// the exit status to end with; nothing when the tool goes on to run.
std::optional<int> Finish(const ParseResult& result, const std::string& tool, std::ostream& out,
                          std::ostream& err);

// "korvane-poll: REASON" and the hint to ask for help, as every tool prints
// a usage error.
std::string UsageErrorText(const std::string& tool, const std::string& reason);

}  // namespace toolcli
