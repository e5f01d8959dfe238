// korvane-poll restore: the unit's parameters read again, compared with a
// parameter set, and what differs written through the driver, each write
// checked by reading the unit once more.
#include <fstream>
#include <iterator>
#include <sstream>

#include "cli/exit_codes.h"
#include "korvane_input_file/input_file.h"
#include "modes/mode_channel.h"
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
  const auto text = korvane_input::ReadInputFile(path, korvane_input::kTextFileLimit, error);
  if (!text) return std::nullopt;
  const Json doc = Json::parse(*text, nullptr, false);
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

// One restore: the set, the unit it goes to, and what became of each point.
struct Restore {
  Restore(const ParameterSetCommand& c, Session& s, Output& o, std::ostream& out, std::string u)
      : command(c), session(s), output(o), report(o, out), unit(std::move(u)) {}

  const ParameterSetCommand& command;
  Session& session;
  Output& output;
  Reporter report;
  std::string unit;
  std::vector<Item> items;
  std::vector<Json> notDefined;  // points the database defines otherwise now
  size_t same = 0, writes = 0, skipped = 0, unwritable = 0, failed = 0, unread = 0;
};

// A set read with another database may mean other parameters at the same
// numbers; one of another unit type comes from another kind of unit. False
// when the restore stops there.
bool SetFits(const Restore& r, const ParameterSet& set) {
  const ParameterSetCommand& c = r.command;
  std::vector<std::string> mismatches;
  const std::string digest = FileSha256Hex(r.session.DatabasePath()).value_or("");
  if (digest != set.databaseDigest) {
    mismatches.push_back("the database " + r.session.DatabasePath() + " (sha256 " + digest +
                         ") is not the one the set was read with (" + set.databaseFile +
                         ", sha256 " + set.databaseDigest + ")");
  }
  if (UnitTypeOf(r.unit) != set.unitType) {
    mismatches.push_back("unit " + r.unit + " has unit type " + std::to_string(UnitTypeOf(r.unit)) +
                         ", the set's unit " + set.unit + " unit type " +
                         std::to_string(set.unitType));
  }
  for (const std::string& m : mismatches) {
    Json refusal = r.session.Refusal("restore", m + (c.force ? "; going on (--force)" : ""));
    refusal["unit"] = r.unit;
    if (c.force) refusal["status"] = "forced";
    r.output.Emit(refusal);
  }
  if (!mismatches.empty() && !c.force) {
    r.output.Emit(
        r.session.Refusal("restore", "nothing written: give --force to restore all the same"));
    return false;
  }
  return true;
}

// The points the set holds a record of, as the database defines them now.
void TakePoints(Restore& r, const ParameterSet& set) {
  const korvane_decode::ParameterTable* table = r.session.DecodeTable();
  for (const SetPoint& p : set.points) {
    if (p.status != "ok") continue;
    const korvane_decode::Parameter* now =
        table ? table->Find(p.point.index, p.point.subIndex) : nullptr;
    if (!now || now->dataType != p.dataType || now->textFormat != p.textFormat) {
      Json refusal =
          r.session.Refusal("restore", "the database defines this parameter otherwise now");
      refusal["unit"] = r.unit;
      refusal["point"] = FormatPoint(p.point, r.session.Types());
      r.notDefined.push_back(refusal);
      continue;
    }
    Item item;
    item.wanted = p;
    item.current = p;
    r.items.push_back(item);
  }
}

// What a point read from the unit calls for: a record that cannot be the
// parameter's was not read, and nothing is compared with it or written from
// it. False when the point was not read.
bool PlanItem(Restore& r, Item& item) {
  const std::string unfit = item.current.status == "ok"
                                ? RecordMismatch(item.current.dataType, RawOf(item.current).size())
                                : "";
  if (!unfit.empty()) {
    item.current.status = "failed";
    item.current.failure = Json{{"error", unfit + " as read"}};
  }
  if (item.current.status != "ok") {
    Json failure = {{"time", r.session.Stamp()},
                    {"op", "read"},
                    {"unit", r.unit},
                    {"point", FormatPoint(item.wanted.point, r.session.Types())},
                    {"type", item.wanted.type},
                    {"status", item.current.status}};
    for (const auto& [key, value] : item.current.failure.items()) failure[key] = value;
    r.output.Emit(failure);
    return false;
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
  return true;
}

// Reads the unit's records and shows each point that differs from the set;
// false when interrupted.
bool Compare(Restore& r) {
  std::vector<SetPoint> current;
  current.reserve(r.items.size());
  for (const Item& item : r.items) current.push_back(item.current);
  if (!ReadPoints(r.session, r.unit, &current)) return false;
  for (size_t i = 0; i < r.items.size(); ++i) {
    Item& item = r.items[i];
    item.current = current[i];
    if (!PlanItem(r, item)) {
      ++r.unread;
      continue;
    }
    if (item.plan.action == PlannedWrite::Action::Same) {
      ++r.same;
      continue;
    }
    const Json difference = DifferenceRecord(r.session, r.unit, item, r.command.dryRun);
    r.report.Emit(difference, DifferenceLine(difference, item));
    r.skipped += item.plan.action == PlannedWrite::Action::Skip;
    r.unwritable += item.plan.action == PlannedWrite::Action::Unwritable;
    r.writes += item.plan.action == PlannedWrite::Action::Write;
  }
  return true;
}

// Writes what differs and lets the driver read the written parameters
// again; false when interrupted.
bool Write(Restore& r, ModeChannel& channel) {
  std::vector<Tracked*> sent;
  for (Item& item : r.items) {
    if (item.current.status != "ok" || item.plan.action != PlannedWrite::Action::Write) continue;
    item.write = r.session.SubmitWrite(r.unit, item.wanted.point, item.plan.type, item.plan.value,
                                       kFlagScanList);
    sent.push_back(item.write);
  }
  if (!channel.Wait(sent)) return false;
  for (Item& item : r.items) {
    if (item.write) item.answer = item.write->answer;
  }
  r.session.ForgetDone();
  return r.session.Pass(kSettleMs + kSettlePerWriteMs * static_cast<uint32_t>(r.writes));
}

// A write is good when the unit now holds the value wanted.
void CheckWrite(Restore& r, const Item& item, const SetPoint& now) {
  Json answer = item.answer;
  answer["written"] = item.wanted.text;
  if (answer.value("status", "") == "ok") {
    if (now.status != "ok") {
      answer["status"] = "failed";
      answer["error"] = "written, but not read back: " + now.status;
    } else if (!RecordMismatch(now.dataType, RawOf(now).size()).empty() ||
               !SameValue(item.wanted.dataType, item.wanted.textFormat, RawOf(now),
                          RawOf(item.wanted)) ||
               now.text != item.wanted.text) {
      answer["status"] = "failed";
      answer["error"] = "written, but reads back " + Shown(now) + " (raw " + now.raw + ")";
    } else {
      answer["readBack"] = now.text;
    }
  }
  if (answer.value("status", "") != "ok") ++r.failed;
  r.report.Emit(answer);
}

// Each write checked against the unit's records read again, and no other
// parameter may have changed by the writes.
void CheckReadBack(Restore& r, const std::vector<SetPoint>& after) {
  for (size_t i = 0; i < r.items.size(); ++i) {
    const Item& item = r.items[i];
    const SetPoint& now = after[i];
    if (item.write) {
      CheckWrite(r, item, now);
    } else if (item.current.status == "ok" && now.status == "ok" && item.current.raw != now.raw &&
               item.plan.action == PlannedWrite::Action::Same) {
      Json changed = r.session.Refusal(
          "restore", "changed while the set was written: " + Shown(item.current) + " -> " +
                         Shown(now) + " (raw " + item.current.raw + " -> " + now.raw + ")");
      changed["unit"] = r.unit;
      changed["point"] = FormatPoint(item.wanted.point, r.session.Types());
      changed["status"] = "changed";
      r.output.Emit(changed);
    }
  }
}

// The restore's summary record and line; true when it went well.
bool Summarize(Restore& r) {
  const ParameterSetCommand& c = r.command;
  Json summary = {{"time", r.session.Stamp()},
                  {"op", "restore"},
                  {"unit", r.unit},
                  {"file", c.file},
                  {"points", r.items.size()},
                  {"same", r.same},
                  {"written", c.dryRun ? 0 : r.writes - r.failed},
                  {"failed", r.failed},
                  {"skipped", r.skipped},
                  {"unwritable", r.unwritable},
                  {"unread", r.unread}};
  if (c.dryRun) summary["toWrite"] = r.writes;
  const bool good = r.failed == 0 && r.unwritable == 0 && r.unread == 0;
  summary["status"] = good ? "ok" : "failed";
  std::ostringstream line;
  line << "restore " << r.unit << " from " << c.file << ": " << r.items.size() << " points, "
       << r.same << " the same, ";
  if (c.dryRun) {
    line << r.writes << " to write (dry run: nothing written), ";
  } else {
    line << r.writes - r.failed << " written, " << r.failed << " failed, ";
  }
  line << r.skipped << " skipped, " << r.unwritable << " unwritable, " << r.unread << " not read "
       << summary["status"].get<std::string>();
  r.report.Emit(summary, line.str());
  return good;
}

}  // namespace

int RunRestore(const Options& options, Session& session, Output& output, std::ostream& out) {
  const ParameterSetCommand& c = *options.parameterSet;
  std::string error;
  std::optional<ParameterSet> set = ReadSetFile(c.file, &error);
  if (!set) {
    output.Emit(session.Refusal("restore", error));
    return kExitUsage;
  }
  Restore r(c, session, output, out, c.unit.empty() ? set->unit : c.unit);
  if (!SetFits(r, *set)) return kExitMismatch;
  TakePoints(r, *set);

  ModeChannel channel(options, session, output);
  if (auto failed = channel.Open()) return *failed;
  Tracked* unitRequest = session.SubmitUnit(r.unit);
  if (!channel.Wait({unitRequest})) return channel.Interrupted();
  if (unitRequest->status != "ok") {
    output.Emit(unitRequest->answer);
    session.Close();
    return ExitForStatus(unitRequest->status);
  }
  session.ForgetDone();
  int exit = kExitOk;
  for (const Json& refusal : r.notDefined) {
    output.Emit(refusal);
    exit = kExitRequestFailed;
  }

  if (!Compare(r)) return channel.Interrupted();
  const bool writing = !c.dryRun && r.writes > 0;
  if (writing && !Write(r, channel)) return channel.Interrupted();
  // Read back after writes, or for the set the restore leaves behind.
  std::vector<SetPoint> after;
  const bool readBack = writing || !c.output.empty();
  if (readBack) {
    for (const Item& item : r.items) after.push_back(item.wanted);
    if (!ReadPoints(session, r.unit, &after)) return channel.Interrupted();
    if (!c.dryRun) CheckReadBack(r, after);
  }
  const bool good = Summarize(r);

  if (!c.output.empty()) {
    const std::string document =
        FormatDocument(ToJson(CurrentSet(session, r.unit, std::move(after)), session.Types()));
    if (!WriteFile(c.output, document, &error)) {
      output.Emit(session.Refusal("restore", error));
      exit = MergeExit(exit, kExitSetup);
    }
  }
  return channel.Finish(MergeExit(exit, good ? kExitOk : kExitRequestFailed));
}

}  // namespace poll
