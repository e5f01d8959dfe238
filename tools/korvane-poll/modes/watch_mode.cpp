#include <algorithm>
#include <deque>
#include <set>

#include "cli/exit_codes.h"
#include "modes/modes.h"
#include "modes/watch_screen.h"
#include "modes/watch_table.h"

namespace poll {
namespace {

struct Row {
  PointRequest request;
  WatchRow shown;
  Tracked* inFlight = nullptr;
  std::optional<uint32_t> valueAt;  // host time of the last value
  std::optional<Json> value;        // the last value, while there is one
};

// Notes kept for the screen's pane, which shows the newest that fit.
constexpr size_t kNotes = 100;
// Host time between two looks at the keys while a refresh interval passes.
constexpr uint32_t kKeyStepMs = 50;

}  // namespace

int RunWatch(const Options& options, Session& session, Output& output, bool isTerminal) {
  std::vector<PointRequest> requests;
  std::string error;
  if (!ResolvePoints(options, session.Types(), &requests, &error)) {
    output.Emit(session.Refusal("usage", error));
    return kExitUsage;
  }
  const bool wide = options.format == Format::CsvWide;
  // csv-wide writes rows, whatever the output is: it is meant for a file.
  std::unique_ptr<WatchScreen> screen;
  if (isTerminal && !wide) screen = WatchScreen::Open(!NoColorRequested());
  const bool onScreen = screen != nullptr;

  std::deque<std::string> notes;
  auto note = [&](const std::string& text) {
    notes.push_back(text);
    while (notes.size() > kNotes) notes.pop_front();
  };
  // On the screen, host messages, alarm events and trace lines join the
  // pane instead of running across the table.
  if (onScreen) {
    session.OnMessage([&](const std::string& line) { note("host: " + line); });
    session.OnAlarm([&](const Json& a) {
      note(a.value("time", "") + " alarm event from " + a.value("unit", ""));
    });
    session.OnTrace([&](const std::string& line) { note(line); });
  }
  int exit = kExitOk;
  Json open = session.Open("", &exit);
  if (exit != kExitOk) {
    if (screen) screen->Close();
    output.Emit(open);
    return exit;
  }

  std::vector<Row> rows;
  for (const auto& r : requests) {
    if (r.value) continue;
    Row row;
    row.request = r;
    row.shown.unit = r.unit;
    row.shown.point = FormatPoint(r.point, session.Types());
    row.shown.type = r.type.Name();
    row.shown.status = "pending";
    rows.push_back(row);
  }
  uint32_t refresh = 0;
  auto frameNow = [&] {
    WatchFrame frame;
    frame.title = session.Stamp() + "  " + session.PortText();
    frame.refresh = refresh;
    frame.count = options.watchCount;
    for (auto& row : rows) {
      row.shown.ageMs.reset();
      if (row.valueAt) row.shown.ageMs = session.Clock().Now() - *row.valueAt;
      frame.rows.push_back(row.shown);
    }
    frame.statistics = session.Counters();
    frame.fullStatistics = options.stats;
    frame.notes.assign(notes.begin(), notes.end());
    return frame;
  };
  // The window fills before the units have answered, which can take a while.
  if (screen) screen->Draw(frameNow());

  std::set<std::string> ready;
  {
    std::vector<Tracked*> units;
    for (const auto& u : options.units) units.push_back(session.SubmitUnit(u.address));
    session.Wait(units);
    for (Tracked* t : units) {
      if (t->done && t->status == "ok") {
        ready.insert(t->record.value("unit", ""));
      } else if (t->done) {
        if (onScreen) {
          note("unit " + t->record.value("unit", "") + ": " + t->answer.value("status", "") + " " +
               t->answer["result"].dump() + " (" + t->answer.value("meaning", "") + ")");
        } else {
          output.Emit(t->answer);
        }
        exit = MergeExit(exit, ExitForStatus(t->status));
      }
    }
  }
  for (auto& row : rows) {
    if (!ready.count(row.request.unit)) row.shown.status = "no unit";
  }
  std::vector<Tracked*> writes;
  for (const auto& r : requests) {
    if (r.value && ready.count(r.unit)) {
      writes.push_back(session.SubmitWrite(r.unit, r.point, r.type, *r.value, options.flags));
    }
  }
  session.Wait(writes);
  for (Tracked* t : writes) {
    if (!t->done) continue;
    if (onScreen) {
      note("write " + t->answer.value("point", "") + " := " + t->answer.value("written", "") +
           ": " + t->answer.value("status", ""));
    } else {
      output.Emit(t->answer);
    }
    exit = MergeExit(exit, ExitForStatus(t->status));
  }
  if (wide) {
    std::vector<PointRequest> reads;
    reads.reserve(rows.size());
    for (const auto& row : rows) reads.push_back(row.request);
    output.WideHeader(WideColumns(reads, session.Types()), true);
  }

  Row* submitting = nullptr;  // a read may be answered inside its submit
  session.OnAnswer([&](Tracked& t) {
    for (auto& row : rows) {
      if (row.inFlight != &t && submitting != &row) continue;
      row.inFlight = nullptr;
      const bool firstValue = !row.valueAt.has_value();
      const bool statusChanged = row.shown.status != t.status;
      row.shown.status = t.status;
      row.shown.result = t.answer.value("result", 0);
      row.value.reset();
      if (t.status == "ok" && t.value) {
        // The screen shows a number with the unit's own decimals.
        std::string text = t.valueText ? *t.valueText : ValueText(*t.value);
        row.shown.changed = !firstValue && text != row.shown.value;
        row.shown.value = text;
        row.valueAt = session.Clock().Now();
        row.value = t.answer["value"];
      }
      // Without a screen, a line for each point's first value, for every
      // change of value or of result, and for every failure (csv-wide: the
      // failures only, beside the table).
      const bool failed = t.status != "ok";
      if (!onScreen && (failed || (!wide && (firstValue || statusChanged || row.shown.changed)))) {
        Json a = t.answer;
        a["refresh"] = refresh;
        if (t.status == "ok") a["changed"] = row.shown.changed;
        output.Emit(a);
      }
    }
  });

  bool interrupted = false;
  bool quit = false;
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
    // The interval passes in small steps, so that keys and a changed window
    // size are answered at once.
    for (uint32_t left = options.watchIntervalMs; left > 0 && !quit;) {
      const uint32_t step = screen ? std::min(left, kKeyStepMs) : left;
      if (!session.Pass(step)) {
        interrupted = true;
        break;
      }
      left -= step;
      for (WatchKey key = screen ? screen->Poll() : WatchKey::None; key != WatchKey::None;
           key = screen->Poll()) {
        if (key == WatchKey::Quit) quit = true;
      }
    }
    session.ForgetDone();
    if (screen) screen->Draw(frameNow());
    if (wide) {
      std::vector<Json> cells;
      cells.reserve(rows.size());
      for (const auto& row : rows) cells.push_back(row.value.value_or(Json()));
      output.WideRow(session.Stamp(), refresh, cells);
    }
    if (interrupted || quit) break;
  }
  if (screen) screen->Close();
  session.OnAnswer(nullptr);
  session.OnTrace(nullptr);
  session.OnMessage(nullptr);
  session.OnAlarm(nullptr);
  session.WithdrawAll(interrupted ? "interrupted" : "the watch ended");
  output.Emit(session.Statistics(false));
  session.Close();
  return exit;
}

}  // namespace poll
