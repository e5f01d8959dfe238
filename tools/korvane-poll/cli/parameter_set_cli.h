// The command words of parameter sets:
//   korvane-poll dump UNIT [INDEX[/GROUP]...] [--groups N] [--output FILE]
//   korvane-poll restore FILE [UNIT] [--dry-run] [--force] [--output FILE]
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace poll {

struct ParameterSetCommand {
  enum class Kind { Dump, Restore };
  struct Block {
    uint8_t index = 0;
    std::optional<uint8_t> group;  // counted from 0; none: groups 0..groups-1
  };
  Kind kind = Kind::Dump;
  std::string unit;           // dump: the unit; restore: another than the file's, "" = the file's
  std::vector<Block> blocks;  // dump: none = every index of the database
  // dump: groups 0..groups-1 of a block given without a group; 0 = read on
  // until the unit leaves a group undefined.
  unsigned groups = 0;
  std::string file;    // restore: the parameter set
  std::string output;  // dump: the document; restore: the unit's set after it; "" = none/stdout
  bool dryRun = false;
  bool force = false;
};

// Where the options of the two commands go until the command word is known.
struct ParameterSetWords {
  unsigned groups = 1;
  std::string output;
  bool dryRun = false;
  bool force = false;
};

void AddParameterSetOptions(CLI::App& app, ParameterSetWords& words);
bool IsParameterSetWord(const std::string& word);
// The command from the positional words (the first is "dump" or "restore")
// and the options; the reason when they do not make one.
std::optional<ParameterSetCommand> ParseParameterSetCommand(
    const std::vector<std::string>& positional, const ParameterSetWords& words, const CLI::App& app,
    std::string* error);
// Refuses the options of the two commands given without either.
std::string ParameterSetOptionsWithoutCommand(const CLI::App& app);

}  // namespace poll
