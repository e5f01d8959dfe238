// korvane-poll restore: the unit's parameters read again, compared with a
// parameter set, and what differs written through the driver, each write
// checked by reading the unit once more.
#include <fstream>
#include <iterator>
#include <sstream>

#include "cli/exit_codes.h"
#include "modes/modes.h"
#include "parameter_set/parameter_set_commands.h"
#include "parameter_set/parameter_write.h"
#include "parameter_set/sha256.h"

namespace poll {
namespace {

// After its acknowledgement the driver reads a written parameter again; the
// next reads wait for that, so that they show what the unit holds now.
constexpr uint32_t kSettleMs = 2000;
constexpr uint32_t kSettlePerWriteMs = 250;
constexpr uint8_t kUnitBlockIndex = 128;

const char* ActionName(PlannedWrite::Action a) {
  switch (a) {
    case PlannedWrite::Action::Same:
      return "same";
    case PlannedWrite::Action::Write:
      return "write";
    case PlannedWrite::Action::Skip:
      return "skip";
    case PlannedWrite::Action::Unwritable:
      return "unwritable";
  }
  return "";
}

korvane_decode::Bytes RawOf(const SetPoint& p) {
  return korvane_decode::ParseHex(p.raw).value_or(korvane_decode::Bytes());
}

// A value as the lines show it: the driver's text, quoted when it is one.
std::string Shown(const SetPoint& p) {
  return p.type.rfind("text", 0) == 0 ? "\"" + p.text + "\"" : p.text;
}

std::optional<ParameterSet> ReadSetFile(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": cannot be read";
    return std::nullopt;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const Json doc = Json::parse(text, nullptr, false);
  if (doc.is_discarded()) {
    *error = path + ": not JSON";
    return std::nullopt;
  }
  std::string reason;
  auto set = FromJson(doc, &reason);
  if (!set) *error = path + ": " + reason;
  return set;
}

struct Item {
  SetPoint wanted;
  SetPoint current;
  PlannedWrite plan;
  Tracked* write = nullptr;
  Json answer = Json::object();  // the write's record once checked
};

class Reporter {
 public:
  Reporter(Output& output, std::ostream& out) : output_(output), out_(out) {}
  // A record on the output; in text, the line given instead.
  void Emit(const Json& record, const std::string& line) {
    if (output_.format() == Format::Text) {
      out_ << record.value("time", "") << ' ' << line << '\n';
      out_.flush();
    } else {
      output_.Emit(record);
    }
  }
  void Emit(const Json& record) {
    Emit(record, Output::TextLine(record).substr(record.value("time", "").size() + 1));
  }

 private:
  Output& output_;
  std::ostream& out_;
};

Json DifferenceRecord(const Session& session, const std::string& unit, const Item& item,
                      bool dryRun) {
  Json r = {{"time", session.Stamp()},
            {"op", "differs"},
            {"unit", unit},
            {"point", FormatPoint(item.wanted.point, session.Types())},
            {"type", item.wanted.type},
            {"current", item.current.text},
            {"wanted", item.wanted.text},
            {"currentRaw", item.current.raw},
            {"wantedRaw", item.wanted.raw},
            {"action", ActionName(item.plan.action)}};
  if (dryRun && item.plan.action == PlannedWrite::Action::Write) r["dryRun"] = true;
  if (!item.plan.reason.empty()) r["reason"] = item.plan.reason;
  return r;
}

std::string DifferenceLine(const Json& r, const Item& item) {
  std::string line = "differs " + r["unit"].get<std::string>() + " " +
                     r["point"].get<std::string>() + ": " + Shown(item.current) + " -> " +
                     Shown(item.wanted);
  if (item.current.text == item.wanted.text) {
    line += " (raw " + item.current.raw + " -> " + item.wanted.raw + ")";
  }
  line += ", " + r["action"].get<std::string>();
  if (r.value("dryRun", false)) line += " (dry run: not written)";
  if (r.contains("reason")) line += ": " + r["reason"].get<std::string>();
  return line;
}

}  // namespace

int RunRestore(const Options& options, Session& session, Output& output, std::ostream& out) {
  const ParameterSetCommand& c = *options.parameterSet;
  Reporter report(output, out);
  std::string error;
  std::optional<ParameterSet> set = ReadSetFile(c.file, &error);
  if (!set) {
    output.Emit(session.Refusal("restore", error));
    return kExitUsage;
  }
  const std::string unit = c.unit.empty() ? set->unit : c.unit;

  // A set read with another database may mean other parameters at the same
  // numbers; one of another unit type comes from another kind of unit.
  std::vector<std::string> mismatches;
  const std::string digest = FileSha256Hex(session.DatabasePath()).value_or("");
  if (digest != set->databaseDigest) {
    mismatches.push_back("the database " + session.DatabasePath() + " (sha256 " + digest +
                         ") is not the one the set was read with (" + set->databaseFile +
                         ", sha256 " + set->databaseDigest + ")");
  }
  if (UnitTypeOf(unit) != set->unitType) {
    mismatches.push_back("unit " + unit + " has unit type " + std::to_string(UnitTypeOf(unit)) +
                         ", the set's unit " + set->unit + " unit type " +
                         std::to_string(set->unitType));
  }
  for (const std::string& m : mismatches) {
    Json r = session.Refusal("restore", m + (c.force ? "; going on (--force)" : ""));
    r["unit"] = unit;
    if (c.force) r["status"] = "forced";
    output.Emit(r);
  }
  if (!mismatches.empty() && !c.force) {
    output.Emit(
        session.Refusal("restore", "nothing written: give --force to restore all the same"));
    return kExitMismatch;
  }

  // The points the set holds a record of, as the database defines them now.
  const korvane_decode::ParameterTable* table = session.DecodeTable();
  std::vector<Item> items;
  std::vector<Json> notDefined;
  for (const SetPoint& p : set->points) {
    if (p.status != "ok") continue;
    const korvane_decode::Parameter* now =
        table ? table->Find(p.point.index, p.point.subIndex) : nullptr;
    if (!now || now->dataType != p.dataType || now->textFormat != p.textFormat) {
      Json r = session.Refusal("restore", "the database defines this parameter otherwise now");
      r["unit"] = unit;
      r["point"] = FormatPoint(p.point, session.Types());
      notDefined.push_back(r);
      continue;
    }
    Item item;
    item.wanted = p;
    item.current = p;
    items.push_back(item);
  }

  int exit = kExitOk;
  Json open = session.Open("", &exit);
  if (exit != kExitOk) {
    output.Emit(open);
    return exit;
  }
  auto interrupted = [&] {
    output.Emit(session.Statistics(false));
    session.Close();
    return kExitInterrupted;
  };
  Tracked* unitRequest = session.SubmitUnit(unit);
  if (!session.Wait({unitRequest})) {
    session.WithdrawAll("interrupted");
    return interrupted();
  }
  if (unitRequest->status != "ok") {
    output.Emit(unitRequest->answer);
    session.Close();
    return ExitForStatus(unitRequest->status);
  }
  session.ForgetDone();
  for (const Json& r : notDefined) {
    output.Emit(r);
    exit = kExitRequestFailed;
  }

  std::vector<SetPoint> current;
  current.reserve(items.size());
  for (const Item& item : items) current.push_back(item.current);
  if (!ReadPoints(session, unit, &current)) return interrupted();
  size_t same = 0, writes = 0, skipped = 0, unwritable = 0, failed = 0, unread = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    Item& item = items[i];
    item.current = current[i];
    // A record that cannot be the parameter's was not read: nothing is
    // compared with it, and nothing is written from it.
    const std::string unfit =
        item.current.status == "ok"
            ? RecordMismatch(item.current.dataType, RawOf(item.current).size())
            : "";
    if (!unfit.empty()) {
      item.current.status = "failed";
      item.current.failure = Json{{"error", unfit + " as read"}};
    }
    if (item.current.status != "ok") {
      Json r = {{"time", session.Stamp()},
                {"op", "read"},
                {"unit", unit},
                {"point", FormatPoint(item.wanted.point, session.Types())},
                {"type", item.wanted.type},
                {"status", item.current.status}};
      for (const auto& [key, value] : item.current.failure.items()) r[key] = value;
      output.Emit(r);
      ++unread;
      continue;
    }
    item.plan = PlanWrite(item.wanted.dataType, item.wanted.textFormat, RawOf(item.current),
                          RawOf(item.wanted));
    if (item.plan.action == PlannedWrite::Action::Same && item.current.text != item.wanted.text) {
      // The unit's record is the set's, its value is not: the set's record
      // is not what the set's value was read from, and nothing it holds can
      // be trusted for a write.
      item.plan.action = PlannedWrite::Action::Unwritable;
      item.plan.reason =
          "the set's raw record is the unit's, its value is not: record and "
          "value of the set disagree";
    }
    if (item.wanted.point.index == kUnitBlockIndex &&
        item.plan.action != PlannedWrite::Action::Same) {
      // The unit's own record: its name, software version, clock and
      // counters, not settings. The bus writes it only as a whole block, and
      // a unit places a shorter record by its length alone, so a write could
      // land on another parameter of the same size.
      item.plan.action = PlannedWrite::Action::Skip;
      item.plan.reason = "the unit block (index 128) is not written by restore";
    }
    if (item.plan.action == PlannedWrite::Action::Same) {
      ++same;
      continue;
    }
    const Json r = DifferenceRecord(session, unit, item, c.dryRun);
    report.Emit(r, DifferenceLine(r, item));
    skipped += item.plan.action == PlannedWrite::Action::Skip;
    unwritable += item.plan.action == PlannedWrite::Action::Unwritable;
    writes += item.plan.action == PlannedWrite::Action::Write;
  }

  if (!c.dryRun && writes > 0) {
    std::vector<Tracked*> sent;
    for (Item& item : items) {
      if (item.current.status != "ok" || item.plan.action != PlannedWrite::Action::Write) continue;
      item.write = session.SubmitWrite(unit, item.wanted.point, item.plan.type, item.plan.value,
                                       kFlagScanList);
      sent.push_back(item.write);
    }
    if (!session.Wait(sent)) {
      session.WithdrawAll("interrupted");
      return interrupted();
    }
    for (Item& item : items) {
      if (item.write) item.answer = item.write->answer;
    }
    session.ForgetDone();
    if (!session.Pass(kSettleMs + kSettlePerWriteMs * static_cast<uint32_t>(writes))) {
      return interrupted();
    }
  }

  // Read back: each write is good when the unit now holds the value wanted,
  // and no other parameter may have changed by the writes.
  std::vector<SetPoint> after;
  const bool readBack = (!c.dryRun && writes > 0) || !c.output.empty();
  if (readBack) {
    for (const Item& item : items) after.push_back(item.wanted);
    if (!ReadPoints(session, unit, &after)) return interrupted();
  }
  for (size_t i = 0; i < items.size() && readBack && !c.dryRun; ++i) {
    Item& item = items[i];
    const SetPoint& now = after[i];
    if (item.write) {
      Json r = item.answer;
      r["written"] = item.wanted.text;
      if (r.value("status", "") == "ok") {
        if (now.status != "ok") {
          r["status"] = "failed";
          r["error"] = "written, but not read back: " + now.status;
        } else if (!RecordMismatch(now.dataType, RawOf(now).size()).empty() ||
                   !SameValue(item.wanted.dataType, item.wanted.textFormat, RawOf(now),
                              RawOf(item.wanted)) ||
                   now.text != item.wanted.text) {
          r["status"] = "failed";
          r["error"] = "written, but reads back " + Shown(now) + " (raw " + now.raw + ")";
        } else {
          r["readBack"] = now.text;
        }
      }
      if (r.value("status", "") != "ok") ++failed;
      report.Emit(r);
    } else if (readBack && item.current.status == "ok" && now.status == "ok" &&
               item.current.raw != now.raw && item.plan.action == PlannedWrite::Action::Same) {
      Json r = session.Refusal(
          "restore", "changed while the set was written: " + Shown(item.current) + " -> " +
                         Shown(now) + " (raw " + item.current.raw + " -> " + now.raw + ")");
      r["unit"] = unit;
      r["point"] = FormatPoint(item.wanted.point, session.Types());
      r["status"] = "changed";
      output.Emit(r);
    }
  }

  Json summary = {{"time", session.Stamp()},
                  {"op", "restore"},
                  {"unit", unit},
                  {"file", c.file},
                  {"points", items.size()},
                  {"same", same},
                  {"written", c.dryRun ? 0 : writes - failed},
                  {"failed", failed},
                  {"skipped", skipped},
                  {"unwritable", unwritable},
                  {"unread", unread}};
  if (c.dryRun) summary["toWrite"] = writes;
  const bool good = failed == 0 && unwritable == 0 && unread == 0;
  summary["status"] = good ? "ok" : "failed";
  std::ostringstream line;
  line << "restore " << unit << " from " << c.file << ": " << items.size() << " points, " << same
       << " the same, ";
  if (c.dryRun) {
    line << writes << " to write (dry run: nothing written), ";
  } else {
    line << writes - failed << " written, " << failed << " failed, ";
  }
  line << skipped << " skipped, " << unwritable << " unwritable, " << unread << " not read "
       << summary["status"].get<std::string>();
  report.Emit(summary, line.str());

  if (!c.output.empty()) {
    const std::string document =
        FormatDocument(ToJson(CurrentSet(session, unit, std::move(after)), session.Types()));
    if (!WriteFile(c.output, document, &error)) {
      output.Emit(session.Refusal("restore", error));
      exit = MergeExit(exit, kExitSetup);
    }
  }
  if (options.stats) output.Emit(session.Statistics(false));
  session.Close();
  return MergeExit(exit, good ? kExitOk : kExitRequestFailed);
}

}  // namespace poll
