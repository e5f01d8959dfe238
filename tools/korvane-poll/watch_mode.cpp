#include <deque>
#include <ostream>
#include <set>

#include "exit_codes.h"
#include "modes.h"
#include "watch_table.h"

namespace poll {
namespace {

struct Row {
  PointRequest request;
  WatchRow shown;
  Tracked* inFlight = nullptr;
  std::optional<uint32_t> valueAt;  // host time of the last value
};

constexpr size_t kNotes = 6;

}  // namespace

int RunWatch(const Options& options, Session& session, Output& output, std::ostream& terminal,
             bool isTerminal) {
  std::vector<PointRequest> requests;
  std::string error;
  if (!ResolvePoints(options, session.Types(), &requests, &error)) {
    output.Emit(session.Refusal("usage", error));
    return kExitUsage;
  }
  std::deque<std::string> notes;
  auto note = [&](const std::string& text) {
    notes.push_back(text);
    while (notes.size() > kNotes) notes.pop_front();
  };
  // On a terminal, host messages and alarm events join the table instead of
  // scrolling it away.
  if (isTerminal) {
    session.OnMessage([&](const std::string& line) { note("host: " + line); });
    session.OnAlarm([&](const Json& a) {
      note(a.value("time", "") + " alarm event from " + a.value("unit", ""));
    });
  }
  int exit = kExitOk;
  Json open = session.Open("", &exit);
  if (exit != kExitOk) {
    output.Emit(open);
    return exit;
  }

  std::set<std::string> ready;
  {
    std::vector<Tracked*> units;
    for (const auto& u : options.units) units.push_back(session.SubmitUnit(u.address));
    session.Wait(units);
    for (Tracked* t : units) {
      if (t->done && t->status == "ok") {
        ready.insert(t->record.value("unit", ""));
      } else if (t->done) {
        if (isTerminal) {
          note("unit " + t->record.value("unit", "") + ": " + t->answer.value("status", "") + " " +
               t->answer["result"].dump() + " (" + t->answer.value("meaning", "") + ")");
        } else {
          output.Emit(t->answer);
        }
        exit = MergeExit(exit, ExitForStatus(t->status));
      }
    }
  }
  std::vector<Row> rows;
  std::vector<Tracked*> writes;
  for (const auto& r : requests) {
    if (r.value) {
      if (ready.count(r.unit)) {
        writes.push_back(session.SubmitWrite(r.unit, r.point, r.type, *r.value, options.flags));
      }
      continue;
    }
    Row row;
    row.request = r;
    row.shown.unit = r.unit;
    row.shown.point = FormatPoint(r.point, session.Types());
    row.shown.type = r.type.Name();
    row.shown.status = ready.count(r.unit) ? "pending" : "no unit";
    rows.push_back(row);
  }
  session.Wait(writes);
  for (Tracked* t : writes) {
    if (!t->done) continue;
    if (isTerminal) {
      note("write " + t->answer.value("point", "") + " := " + t->answer.value("written", "") +
           ": " + t->answer.value("status", ""));
    } else {
      output.Emit(t->answer);
    }
    exit = MergeExit(exit, ExitForStatus(t->status));
  }

  uint32_t refresh = 0;
  Row* submitting = nullptr;  // a read may be answered inside its submit
  session.OnAnswer([&](Tracked& t) {
    for (auto& row : rows) {
      if (row.inFlight != &t && submitting != &row) continue;
      row.inFlight = nullptr;
      const bool firstValue = !row.valueAt.has_value();
      const bool statusChanged = row.shown.status != t.status;
      row.shown.status = t.status;
      row.shown.result = t.answer.value("result", 0);
      if (t.status == "ok" && t.value) {
        std::string text = ValueText(*t.value);
        row.shown.changed = !firstValue && text != row.shown.value;
        row.shown.value = text;
        row.valueAt = session.Clock().Now();
      }
      // Without a terminal, a line for each point's first value, for every
      // change of value or of result, and for every failure.
      if (!isTerminal && (firstValue || statusChanged || row.shown.changed || t.status != "ok")) {
        Json a = t.answer;
        a["refresh"] = refresh;
        if (t.status == "ok") a["changed"] = row.shown.changed;
        output.Emit(a);
      }
    }
  });

  bool first = true;
  bool interrupted = false;
  while (options.watchCount == 0 || refresh < options.watchCount) {
    ++refresh;
    for (auto& row : rows) {
      row.shown.changed = false;
      if (!row.inFlight && ready.count(row.request.unit)) {
        submitting = &row;
        Tracked* t = session.SubmitRead(row.request.unit, row.request.point, row.request.type,
                                        options.flags);
        submitting = nullptr;
        if (!t->done) row.inFlight = t;
      }
    }
    if (!session.Pass(options.watchIntervalMs)) interrupted = true;
    session.ForgetDone();
    if (isTerminal) {
      WatchFrame frame;
      frame.title = "korvane-poll " + session.PortText() + "  " + session.Stamp();
      frame.refresh = refresh;
      frame.count = options.watchCount;
      for (auto& row : rows) {
        row.shown.ageMs.reset();
        if (row.valueAt) row.shown.ageMs = session.Clock().Now() - *row.valueAt;
        frame.rows.push_back(row.shown);
      }
      frame.statistics = session.Counters();
      frame.notes.assign(notes.begin(), notes.end());
      terminal << RenderWatch(frame, first);
      terminal.flush();
      first = false;
    }
    if (interrupted) break;
  }
  if (isTerminal && !first) terminal << EndWatch() << "\r\n";
  session.OnAnswer(nullptr);
  session.WithdrawAll(interrupted ? "interrupted" : "the watch ended");
  output.Emit(session.Statistics(false));
  session.Close();
  return exit;
}

}  // namespace poll
