// korvane-poll dump: every parameter the database defines for the blocks
// chosen, read from the unit through the driver, as a parameter set.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "cli/exit_codes.h"
#include "modes/mode_channel.h"
#include "modes/modes.h"
#include "parameter_set/parameter_set_commands.h"
#include "parameter_set/sha256.h"

namespace poll {
namespace {

// The driver's result for a point whose last request failed: an undefined
// point among them, for which the unit answers with its one-byte reply.
constexpr int32_t kRequestFailed = 30;
constexpr uint8_t kUnitBlockIndex = 128;
// Groups are counted in a byte; 0xFE and 0xFF stand for other things on
// the bus.
constexpr unsigned kMaxGroups = 0xFE;

// Whether the unit defines the group: its first parameter read alone, not
// in a scan list, as the unit answers a scan list that names an undefined
// point with its one-byte reply for the whole list, and the driver would
// keep the failed element for the scan lists after. Nothing when
// interrupted.
std::optional<bool> GroupDefined(Session& session, const std::string& unit, const SetPoint& first) {
  Tracked* t = session.SubmitRead(unit, first.point, ValueType{ValueKind::Hex}, 0);
  if (!session.Wait({t})) {
    session.WithdrawAll("interrupted");
    return std::nullopt;
  }
  const bool undefined = t->status != "ok" && t->answer.value("result", -1) == kRequestFailed;
  session.ForgetDone();
  return !undefined;
}

bool AnyRead(const std::vector<SetPoint>& group) {
  return std::any_of(group.begin(), group.end(),
                     [](const SetPoint& p) { return p.status == "ok"; });
}

// The indexes a dump reads on group by group: those named without a group,
// or every index of the database when none is named.
std::vector<uint8_t> OpenEndedIndexes(const korvane_decode::ParameterTable& table,
                                      const std::vector<ParameterSetCommand::Block>& blocks) {
  std::vector<uint8_t> out;
  for (int index = 0; index < 256; ++index) {
    const auto i = static_cast<uint8_t>(index);
    if (i == kUnitBlockIndex || table.Block(i).empty()) continue;
    const bool named = std::any_of(blocks.begin(), blocks.end(),
                                   [i](const auto& b) { return b.index == i && !b.group; });
    if (blocks.empty() || named) out.push_back(i);
  }
  return out;
}

// Reads the groups 1, 2, ... of each open-ended index after group 0 until
// one is undefined (or cannot be read at all), adds those read to points
// and says on output how many groups each index has. False when
// interrupted.
bool ReadFurtherGroups(Session& session, Output& output, const std::string& unit,
                       const std::vector<ParameterSetCommand::Block>& blocks,
                       std::vector<SetPoint>* points) {
  const korvane_decode::ParameterTable& table = *session.DecodeTable();
  for (uint8_t index : OpenEndedIndexes(table, blocks)) {
    unsigned group = 1;
    std::string end = "group 1 read";
    for (; group < kMaxGroups; ++group) {
      std::vector<SetPoint> next = PlanPoints(table, {{index, static_cast<uint8_t>(group)}}, 1);
      next.erase(next.begin(),
                 next.begin() + static_cast<std::ptrdiff_t>(table.Block(kUnitBlockIndex).size()));
      const std::optional<bool> defined = GroupDefined(session, unit, next.front());
      if (!defined) return false;
      if (!*defined) {
        end = "group " + std::to_string(group + 1) + " is undefined";
        break;
      }
      if (!ReadPoints(session, unit, &next)) return false;
      const bool any = AnyRead(next);
      points->insert(points->end(), next.begin(), next.end());
      if (!any) {
        end = "group " + std::to_string(group + 1) + " could not be read";
        ++group;
        break;
      }
    }
    Json r = {{"time", session.Stamp()}, {"op", "groups"}, {"unit", unit},
              {"index", index},          {"value", group}, {"status", "ok"}};
    r["text"] = "index " + std::to_string(index) + ": " + std::to_string(group) +
                (group == 1 ? " group" : " groups") + " read, " + end;
    output.Emit(r);
  }
  return true;
}

}  // namespace

std::string FormatDocument(const Json& document) {
  std::string text = "{\n";
  bool first = true;
  for (const auto& [key, value] : document.items()) {
    text += first ? "" : ",\n";
    first = false;
    text += "  " + Json(key).dump() + ": ";
    if (key == "points" && value.is_array()) {
      text += "[";
      for (size_t i = 0; i < value.size(); ++i) {
        text += (i == 0 ? "\n    " : ",\n    ") +
                value[i].dump(-1, ' ', false, Json::error_handler_t::replace);
      }
      text += value.empty() ? "]" : "\n  ]";
    } else {
      text += value.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
  }
  return text + "\n}\n";
}

ParameterSet CurrentSet(const Session& session, const std::string& unit,
                        std::vector<SetPoint> points) {
  ParameterSet set;
  set.unit = unit;
  set.unitType = UnitTypeOf(unit);
  set.databaseFile = std::filesystem::path(session.DatabasePath()).filename().string();
  set.databaseDigest = FileSha256Hex(session.DatabasePath()).value_or("");
  set.time = session.Stamp();
  set.points = std::move(points);
  return set;
}

bool WriteFile(const std::string& path, const std::string& text, std::string* error) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  file.close();
  if (!file) {
    *error = "cannot write " + path;
    return false;
  }
  return true;
}

int RunDump(const Options& options, Session& session, Output& output, std::ostream& out) {
  const ParameterSetCommand& c = *options.parameterSet;
  const korvane_decode::ParameterTable* table = session.DecodeTable();
  if (!table || !FileSha256Hex(session.DatabasePath())) {
    output.Emit(session.Refusal("dump", "the database " + session.DatabasePath() +
                                            " cannot be read for its parameters and digest"));
    return kExitSetup;
  }
  for (const auto& block : c.blocks) {
    if (table->Block(block.index).empty()) {
      output.Emit(session.Refusal(
          "dump", "the database defines no parameter of index " + std::to_string(block.index)));
      return kExitUsage;
    }
  }
  std::vector<SetPoint> points = PlanPoints(*table, c.blocks, c.groups == 0 ? 1 : c.groups);

  ModeChannel channel(options, session, output);
  if (auto failed = channel.Open()) return *failed;
  Tracked* unit = session.SubmitUnit(c.unit);
  if (!channel.Wait({unit})) {
    // Cut short before the unit answered: the channel closes without the
    // statistics.
    session.Close();
    return kExitInterrupted;
  }
  if (unit->status != "ok") {
    output.Emit(unit->answer);
    session.Close();
    return ExitForStatus(unit->status);
  }
  session.ForgetDone();
  if (!ReadPoints(session, c.unit, &points)) return channel.Interrupted();
  if (c.groups == 0 && !ReadFurtherGroups(session, output, c.unit, c.blocks, &points)) {
    return channel.Interrupted();
  }
  int exit = kExitOk;
  for (const SetPoint& p : points) {
    if (p.status == "ok") continue;
    Json failed = {{"time", session.Stamp()}, {"op", "read"},
                   {"unit", c.unit},          {"point", FormatPoint(p.point, session.Types())},
                   {"type", p.type},          {"status", p.status}};
    for (const auto& [key, value] : p.failure.items()) failed[key] = value;
    output.Emit(failed);
    exit = MergeExit(exit, ExitForStatus(p.status));
  }
  const std::string document =
      FormatDocument(ToJson(CurrentSet(session, c.unit, std::move(points)), session.Types()));
  channel.Finish(exit);
  if (c.output.empty()) {
    out << document;
    out.flush();
    return exit;
  }
  std::string error;
  if (!WriteFile(c.output, document, &error)) {
    output.Emit(session.Refusal("dump", error));
    return kExitSetup;
  }
  return exit;
}

}  // namespace poll
