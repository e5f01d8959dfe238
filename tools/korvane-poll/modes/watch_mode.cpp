#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <unordered_map>

#include "cli/exit_codes.h"
#include "modes/mode_channel.h"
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

// One watch: the rows of the points read, refreshed until the count is
// reached, a key quits it or a signal ends it.
class Watch {
 public:
  Watch(const Options& options, Session& session, Output& output, bool isTerminal)
      : options_(options),
        session_(session),
        output_(output),
        wide_(options.format == Format::CsvWide) {
    // csv-wide writes rows, whatever the output is: it is meant for a file.
    if (isTerminal && !wide_) screen_ = WatchScreen::Open(!NoColorRequested());
    onScreen_ = screen_ != nullptr;
  }

  // On the screen, host messages, alarm events and trace lines join the
  // pane instead of running across the table.
  void CatchMessages() {
    if (!onScreen_) return;
    session_.OnMessage([this](const std::string& line) { Note("host: " + line); });
    session_.OnAlarm([this](const Json& a) {
      std::string line =
          a.value("time", "") + " alarm " + a.value("unit", "") + " " + a.value("point", "");
      if (a.contains("value")) line += " = " + a.value("value", "");
      Note(line);
    });
    session_.OnTrace([this](const std::string& line) { Note(line); });
  }
  void CloseScreen() {
    if (screen_) screen_->Close();
  }
  void AddRows(const std::vector<PointRequest>& requests);
  void Draw() {
    if (screen_) screen_->Draw(Frame());
  }
  void TakeUnits();
  void Write(const std::vector<PointRequest>& requests);
  void WideHeader();
  // Refreshes until the end; true when a signal ended the watch.
  bool Run();
  int End(bool interrupted, ModeChannel& channel);

 private:
  void Note(const std::string& text) {
    notes_.push_back(text);
    while (notes_.size() > kNotes) notes_.pop_front();
  }
  // A note on the screen, else the answer on the output.
  void Show(const Tracked& t, const std::string& note) {
    if (onScreen_) {
      Note(note);
    } else {
      output_.Emit(t.answer);
    }
  }
  WatchFrame Frame();
  void Answered(Tracked& t);
  void TakeAnswer(Row& row, Tracked& t);
  void SubmitReads();
  // The refresh interval passes; false when a signal came.
  bool PassInterval();
  void WideRow();

  const Options& options_;
  Session& session_;
  Output& output_;
  const bool wide_;
  std::unique_ptr<WatchScreen> screen_;
  bool onScreen_ = false;
  std::deque<std::string> notes_;
  std::vector<Row> rows_;
  std::set<std::string> ready_;
  uint32_t refresh_ = 0;
  int exit_ = kExitOk;
  bool quit_ = false;
  Row* submitting_ = nullptr;  // a read may be answered inside its submit
  // The row of each read in flight: an answer finds its row without a walk.
  std::unordered_map<const Tracked*, size_t> rowOf_;
};

void Watch::AddRows(const std::vector<PointRequest>& requests) {
  for (const auto& r : requests) {
    if (r.value) continue;
    Row row;
    row.request = r;
    row.shown.unit = r.unit;
    row.shown.point = FormatPoint(r.point, session_.Types());
    row.shown.type = r.type.Name();
    row.shown.status = "pending";
    rows_.push_back(row);
  }
}

WatchFrame Watch::Frame() {
  WatchFrame frame;
  frame.title = session_.Stamp() + "  " + session_.PortText();
  frame.refresh = refresh_;
  frame.count = options_.watchCount;
  std::map<std::string, std::string> stale;  // by unit: why its values are stale
  for (auto& row : rows_) {
    row.shown.ageMs.reset();
    const auto heard = session_.HeardAt(row.request.unit, row.request.point);
    if (const auto at = heard ? heard : row.valueAt) row.shown.ageMs = session_.Clock().Now() - *at;
    if (row.shown.status == "ok" || row.shown.status == "stale") {
      auto it = stale.find(row.request.unit);
      if (it == stale.end()) {
        it = stale.emplace(row.request.unit, session_.StaleReason(row.request.unit)).first;
      }
      row.shown.status = it->second.empty() ? "ok" : "stale";
      row.shown.meaning = it->second;
    }
    frame.rows.push_back(row.shown);
  }
  frame.statistics = session_.Counters();
  frame.fullStatistics = options_.stats;
  frame.notes.assign(notes_.begin(), notes_.end());
  return frame;
}

void Watch::TakeUnits() {
  std::vector<Tracked*> units;
  for (const auto& u : options_.units) units.push_back(session_.SubmitUnit(u.address));
  session_.Wait(units);
  for (Tracked* t : units) {
    if (t->done && t->status == "ok") {
      ready_.insert(t->record.value("unit", ""));
    } else if (t->done) {
      Show(*t, "unit " + t->record.value("unit", "") + ": " + t->answer.value("status", "") + " " +
                   t->answer["result"].dump() + " (" + t->answer.value("meaning", "") + ")");
      exit_ = MergeExit(exit_, ExitForStatus(t->status));
    }
  }
  for (auto& row : rows_) {
    if (!ready_.count(row.request.unit)) row.shown.status = "no unit";
  }
}

void Watch::Write(const std::vector<PointRequest>& requests) {
  std::vector<Tracked*> writes;
  for (const auto& r : requests) {
    if (r.value && ready_.count(r.unit)) {
      writes.push_back(session_.SubmitWrite(r.unit, r.point, r.type, *r.value, options_.flags));
    }
  }
  session_.Wait(writes);
  for (Tracked* t : writes) {
    if (!t->done) continue;
    Show(*t, "write " + t->answer.value("point", "") + " := " + t->answer.value("written", "") +
                 ": " + t->answer.value("status", ""));
    exit_ = MergeExit(exit_, ExitForStatus(t->status));
  }
}

void Watch::WideHeader() {
  if (!wide_) return;
  std::vector<PointRequest> reads;
  reads.reserve(rows_.size());
  for (const auto& row : rows_) reads.push_back(row.request);
  output_.WideHeader(WideColumns(reads, session_.Types()), true);
}

void Watch::Answered(Tracked& t) {
  // The row the read was made for, and the row being submitted, in the
  // order of the table.
  std::vector<size_t> rows;
  if (const auto it = rowOf_.find(&t); it != rowOf_.end()) {
    if (rows_[it->second].inFlight == &t) rows.push_back(it->second);
    rowOf_.erase(it);
  }
  if (submitting_) {
    const auto at = static_cast<size_t>(submitting_ - rows_.data());
    if (rows.empty() || rows.front() != at) rows.push_back(at);
  }
  std::sort(rows.begin(), rows.end());
  for (size_t i : rows) TakeAnswer(rows_[i], t);
}

void Watch::TakeAnswer(Row& row, Tracked& t) {
  row.inFlight = nullptr;
  const bool firstValue = !row.valueAt.has_value();
  // The driver answers from its cache while the line is down: such a
  // value is stale, whatever the result says.
  const std::string staleReason = t.status == "ok" ? session_.StaleReason(row.request.unit) : "";
  const std::string status = staleReason.empty() ? t.status : "stale";
  const bool statusChanged = row.shown.status != status;
  row.shown.status = status;
  row.shown.result = t.answer.value("result", 0);
  row.shown.meaning = staleReason.empty() ? t.answer.value("meaning", "") : staleReason;
  row.value.reset();
  if (t.status == "ok" && t.value) {
    // The screen shows a number with the unit's own decimals.
    std::string text = t.valueText ? *t.valueText : ValueText(*t.value);
    row.shown.changed = !firstValue && text != row.shown.value;
    row.shown.value = text;
    row.valueAt = session_.Clock().Now();
    row.value = t.answer["value"];
  }
  // Without a screen, a line for each point's first value, for every
  // change of value or of result, and for every failure (csv-wide: the
  // failures only, beside the table).
  const bool failed = status != "ok";
  if (!onScreen_ && (failed || (!wide_ && (firstValue || statusChanged || row.shown.changed)))) {
    Json a = t.answer;
    a["refresh"] = refresh_;
    if (t.status == "ok") a["changed"] = row.shown.changed;
    if (!staleReason.empty()) {
      a["status"] = "stale";
      a["error"] = staleReason;
    }
    if (const auto heard = session_.HeardAt(row.request.unit, row.request.point)) {
      a["ageMs"] = session_.Clock().Now() - *heard;
    }
    output_.Emit(a);
  }
}

void Watch::SubmitReads() {
  for (auto& row : rows_) {
    row.shown.changed = false;
    if (!row.inFlight && ready_.count(row.request.unit)) {
      submitting_ = &row;
      Tracked* t = session_.SubmitRead(row.request.unit, row.request.point, row.request.type,
                                       options_.flags);
      submitting_ = nullptr;
      if (!t->done) {
        row.inFlight = t;
        rowOf_[t] = static_cast<size_t>(&row - rows_.data());
      }
    }
  }
}

bool Watch::PassInterval() {
  // The interval passes in small steps, so that keys and a changed window
  // size are answered at once.
  for (uint32_t left = options_.watchIntervalMs; left > 0 && !quit_;) {
    const uint32_t step = screen_ ? std::min(left, kKeyStepMs) : left;
    if (!session_.Pass(step)) return false;
    left -= step;
    for (WatchKey key = screen_ ? screen_->Poll() : WatchKey::None; key != WatchKey::None;
         key = screen_->Poll()) {
      if (key == WatchKey::Quit) quit_ = true;
    }
  }
  return true;
}

void Watch::WideRow() {
  if (!wide_) return;
  std::vector<Json> cells;
  cells.reserve(rows_.size());
  for (const auto& row : rows_) cells.push_back(row.value.value_or(Json()));
  output_.WideRow(session_.Stamp(), refresh_, cells);
}

bool Watch::Run() {
  session_.OnAnswer([this](Tracked& t) { Answered(t); });
  bool interrupted = false;
  while (options_.watchCount == 0 || refresh_ < options_.watchCount) {
    ++refresh_;
    SubmitReads();
    interrupted = !PassInterval();
    session_.ForgetDone();
    Draw();
    WideRow();
    if (interrupted || quit_) break;
  }
  return interrupted;
}

int Watch::End(bool interrupted, ModeChannel& channel) {
  CloseScreen();
  session_.OnAnswer(nullptr);
  session_.OnTrace(nullptr);
  session_.OnMessage(nullptr);
  session_.OnAlarm(nullptr);
  session_.WithdrawAll(interrupted ? "interrupted" : "the watch ended");
  return channel.FinishWithStatistics(exit_);
}

}  // namespace

int RunWatch(const Options& options, Session& session, Output& output, bool isTerminal) {
  std::vector<PointRequest> requests;
  std::string error;
  if (!ResolvePoints(options, session.Types(), &requests, &error)) {
    output.Emit(session.Refusal("usage", error));
    return kExitUsage;
  }
  Watch watch(options, session, output, isTerminal);
  watch.CatchMessages();
  ModeChannel channel(options, session, output);
  if (auto failed = channel.Open([&] { watch.CloseScreen(); })) return *failed;

  watch.AddRows(requests);
  // The window fills before the units have answered, which can take a while.
  watch.Draw();
  watch.TakeUnits();
  watch.Write(requests);
  watch.WideHeader();
  return watch.End(watch.Run(), channel);
}

}  // namespace poll
