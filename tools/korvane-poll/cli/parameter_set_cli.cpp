#include "cli/parameter_set_cli.h"

#include "cli/cli.h"
#include "option_checks.h"

namespace poll {
namespace {

constexpr const char* kDumpWord = "dump";
constexpr const char* kRestoreWord = "restore";
// The unit block is read whole and always: naming it adds nothing.
constexpr uint8_t kUnitBlockIndex = 128;
constexpr uint64_t kMaxGroup = 254;

std::optional<ParameterSetCommand::Block> ParseBlock(const std::string& text) {
  ParameterSetCommand::Block b;
  const size_t slash = text.find('/');
  uint64_t index = 0;
  if (!toolcli::ParseWhole(text.substr(0, slash), 255, &index)) return std::nullopt;
  b.index = static_cast<uint8_t>(index);
  if (slash != std::string::npos) {
    uint64_t group = 0;
    if (!toolcli::ParseWhole(text.substr(slash + 1), kMaxGroup, &group)) return std::nullopt;
    b.group = static_cast<uint8_t>(group);
  }
  return b;
}

}  // namespace

void AddParameterSetOptions(CLI::App& app, ParameterSetWords& w) {
  const char* group = "Parameter sets";
  app.add_option("--groups", w.groups,
                 "dump: groups 0..N-1 of each INDEX given without a\ngroup (default: every group "
                 "the unit has, read on\nuntil a group is undefined)")
      ->type_name("N")
      ->check(toolcli::WholeNumber(1, 255))
      ->group(group);
  app.add_option("--output", w.output,
                 "dump: the document into FILE instead of standard\noutput; restore: the unit's "
                 "parameter set after the\nwrites, read back, into FILE")
      ->type_name("FILE")
      ->group(group);
  app.add_flag("--dry-run", w.dryRun, "restore: show the differences, write nothing")->group(group);
  app.add_flag("--force", w.force,
               "restore: go on although the database's digest or the\nunit type differs from "
               "the file's")
      ->group(group);
}

bool IsParameterSetWord(const std::string& word) {
  return word == kDumpWord || word == kRestoreWord;
}

std::string ParameterSetOptionsWithoutCommand(const CLI::App& app) {
  for (const char* option : {"--groups", "--output", "--dry-run", "--force"}) {
    if (app.count(option) > 0) return std::string(option) + " belongs to dump or restore";
  }
  return "";
}

std::optional<ParameterSetCommand> ParseParameterSetCommand(
    const std::vector<std::string>& positional, const ParameterSetWords& w, const CLI::App& app,
    std::string* error) {
  ParameterSetCommand c;
  c.kind = positional[0] == kDumpWord ? ParameterSetCommand::Kind::Dump
                                      : ParameterSetCommand::Kind::Restore;
  c.groups = app.count("--groups") > 0 ? w.groups : 0;
  c.output = w.output;
  c.dryRun = w.dryRun;
  c.force = w.force;
  auto fail = [&](const std::string& reason) {
    *error = reason;
    return std::nullopt;
  };
  if (c.kind == ParameterSetCommand::Kind::Dump) {
    if (positional.size() < 2 || !IsUnitAddress(positional[1])) {
      return fail("dump needs a unit address (network:node, e.g. 1:5 or 1:5g) first");
    }
    c.unit = positional[1];
    for (size_t i = 2; i < positional.size(); ++i) {
      auto block = ParseBlock(positional[i]);
      if (!block) {
        return fail("'" + positional[i] + "' is not INDEX or INDEX/GROUP (0-255, group 0-254 " +
                    "counted from 0)");
      }
      if (block->index != kUnitBlockIndex) c.blocks.push_back(*block);
    }
    if (app.count("--dry-run") > 0 || app.count("--force") > 0) {
      return fail("--dry-run and --force belong to restore");
    }
  } else {
    if (positional.size() < 2 || positional.size() > 3) {
      return fail("restore takes the parameter set's file and, optionally, another unit");
    }
    c.file = positional[1];
    if (positional.size() == 3) {
      if (!IsUnitAddress(positional[2])) {
        return fail("'" + positional[2] + "' is not a unit address (network:node)");
      }
      c.unit = positional[2];
    }
    if (app.count("--groups") > 0) return fail("--groups belongs to dump");
  }
  return c;
}

}  // namespace poll
