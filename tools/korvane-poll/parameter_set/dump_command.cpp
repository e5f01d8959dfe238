// korvane-poll dump: every parameter the database defines for the blocks
// chosen, read from the unit through the driver, as a parameter set.
#include <filesystem>
#include <fstream>

#include "cli/exit_codes.h"
#include "modes/mode_channel.h"
#include "modes/modes.h"
#include "parameter_set/parameter_set_commands.h"
#include "parameter_set/sha256.h"

namespace poll {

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
  std::vector<SetPoint> points = PlanPoints(*table, c.blocks, c.groups);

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
