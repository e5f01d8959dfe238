#include <algorithm>
#include <cctype>
#include <set>

#include "cli/exit_codes.h"
#include "modes/mode_channel.h"
#include "modes/modes.h"

namespace poll {

int ExitForStatus(const std::string& status) {
  if (status == "ok") return kExitOk;
  if (status == "timeout") return kExitTimeout;
  if (status == "error") return kExitUsage;
  return kExitRequestFailed;
}

bool ResolvePoints(const Options& options, const UnitTypes* types,
                   std::vector<PointRequest>* requests, std::string* error) {
  for (const auto& unit : options.units) {
    for (const auto& p : unit.points) {
      PointRequest r;
      r.unit = unit.address;
      auto point = ParsePoint(p.point, types, error);
      if (!point) return false;
      r.point = *point;
      if (p.type.empty()) {
        r.type = DefaultValueType(types ? types->Find(point->index, point->subIndex) : nullptr);
      } else {
        auto type = ParseValueType(p.type, error);
        if (!type) return false;
        r.type = *type;
      }
      if (p.value && !EncodeValue(r.type, *p.value, error)) return false;
      r.value = p.value;
      requests->push_back(r);
    }
  }
  return true;
}

std::string ColumnName(const std::string& text) {
  // Letters, digits and single underscores, as a plotting tool or a data
  // frame takes a column name: "1:5g SP1.0" is u1_5g_SP1_0, "[4]01.0" i4_01_0.
  std::string name;
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      name += c;
    } else if (c == '[') {
      if (!name.empty() && name.back() != '_') name += '_';
      name += 'i';
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return "u" + name;
}

std::vector<std::string> WideColumns(const std::vector<PointRequest>& reads,
                                     const UnitTypes* types) {
  std::vector<std::string> names;
  names.reserve(reads.size());
  for (const auto& r : reads) names.push_back(r.unit + " " + FormatPoint(r.point, types));
  std::vector<std::string> columns;
  columns.reserve(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    std::string text = names[i];
    if (std::count(names.begin(), names.end(), names[i]) > 1) text += " " + reads[i].type.Name();
    columns.push_back(ColumnName(text));
  }
  return columns;
}

namespace {

// Takes the units into use; the addresses that came into use.
int TakeUnits(const Options& options, ModeChannel& channel, Session& session, Output& output,
              std::set<std::string>* ready) {
  std::vector<Tracked*> units;
  for (const auto& u : options.units) units.push_back(session.SubmitUnit(u.address));
  bool finished = channel.Wait(units);
  int exit = kExitOk;
  for (Tracked* t : units) {
    if (t->done && t->status == "ok") {
      ready->insert(t->record.value("unit", ""));
    } else if (t->done) {
      output.Emit(t->answer);
      exit = MergeExit(exit, ExitForStatus(t->status));
    }
  }
  return finished ? exit : kExitInterrupted;
}

}  // namespace

int RunOnce(const Options& options, Session& session, Output& output) {
  std::vector<PointRequest> requests;
  std::string error;
  if (!ResolvePoints(options, session.Types(), &requests, &error)) {
    output.Emit(session.Refusal("usage", error));
    return kExitUsage;
  }
  ModeChannel channel(options, session, output);
  if (auto failed = channel.Open()) return *failed;

  std::set<std::string> ready;
  int exit = TakeUnits(options, channel, session, output, &ready);
  if (exit == kExitInterrupted) return channel.Interrupted();

  // A unit given without points shows its state.
  std::vector<Tracked*> states;
  for (const auto& u : options.units) {
    if (u.points.empty() && ready.count(u.address))
      states.push_back(session.SubmitStatus(u.address));
  }
  if (!channel.Wait(states)) return channel.Interrupted();
  for (Tracked* t : states) {
    output.Emit(t->answer);
    exit = MergeExit(exit, ExitForStatus(t->status));
  }

  // Writes first, then the reads, so that a point written and read in one
  // run reads back what was written.
  for (bool writes : {true, false}) {
    std::vector<Tracked*> batch;
    for (const auto& r : requests) {
      if (r.value.has_value() != writes || !ready.count(r.unit)) continue;
      batch.push_back(writes ? session.SubmitWrite(r.unit, r.point, r.type, *r.value, options.flags)
                             : session.SubmitRead(r.unit, r.point, r.type, options.flags));
    }
    bool finished = channel.Wait(batch);
    // csv-wide: the reads make one row; a failure is a record beside it.
    const bool row = !writes && output.format() == Format::CsvWide;
    std::vector<Json> cells;
    for (Tracked* t : batch) {
      if (row) cells.push_back(t->done && t->status == "ok" ? t->answer["value"] : Json());
      if (!t->done) continue;
      if (!row || t->status != "ok") output.Emit(t->answer);
      exit = MergeExit(exit, ExitForStatus(t->status));
    }
    if (row && !batch.empty()) {
      std::vector<PointRequest> reads;
      for (const auto& r : requests) {
        if (!r.value && ready.count(r.unit)) reads.push_back(r);
      }
      output.WideHeader(WideColumns(reads, session.Types()), false);
      output.WideRow(session.Stamp(), std::nullopt, cells);
    }
    if (!finished) return channel.Interrupted();
  }
  return channel.Finish(exit);
}

}  // namespace poll
