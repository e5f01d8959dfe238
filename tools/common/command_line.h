// The command-line conventions every tool shares: one CLI11 application per
// tool with the same help layout, --help and --version, the same wording of
// usage errors, and exit status 2 for them.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "parse_result.h"

namespace toolcli {

// Sets the tool's conventions on app: -h/--help, --version with the
// package's version, the help layout, and unknown options kept for Parse to
// report. usage: the synopsis, one form a line, without "Usage:".
void Configure(CLI::App& app, const std::string& tool, const std::string& usage,
               const std::string& description);
// The same for a subcommand of a tool (korvane-dbf write).
void ConfigureSubcommand(CLI::App& sub, const std::string& usage, const std::string& description);

// Parses the arguments (without the program name). Every mistake comes
// back as kUsageError with a reason that names the option.
ParseResult Parse(CLI::App& app, const std::vector<std::string>& args);
ParseResult Parse(CLI::App& app, int argc, const char* const* argv);

}  // namespace toolcli
