#include <istream>
#include <map>

#include "cli/exit_codes.h"
#include "modes/modes.h"
#include "modes/script.h"

namespace poll {
namespace {

// Answers leave in the order of the commands: an answer whose request is
// still in flight holds back those behind it.
class OrderedAnswers {
 public:
  explicit OrderedAnswers(Output& output) : output_(output) {}
  size_t Reserve() {
    slots_.push_back({});
    return first_ + slots_.size() - 1;
  }
  void Fill(size_t slot, const Json& record) {
    slots_[slot - first_] = record;
    Flush();
  }
  void Add(const Json& record) { Fill(Reserve(), record); }

 private:
  void Flush() {
    while (!slots_.empty() && slots_.front()) {
      output_.Emit(*slots_.front());
      slots_.erase(slots_.begin());
      ++first_;
    }
  }
  Output& output_;
  std::vector<std::optional<Json>> slots_;
  size_t first_ = 0;
};

// One script's run: its answers in the order of its lines, and the requests
// still out.
class ScriptRun {
 public:
  ScriptRun(const Options& options, Session& session, Output& output)
      : options_(options), session_(session), output_(output), answers_(output) {
    session_.OnAnswer([this](Tracked& t) { Answered(t); });
    // Alarm events are no answers: they go out when they come.
    session_.OnAlarm([this](const Json& a) { output_.Emit(a); });
  }

  // A line that does not parse.
  void Refuse(const std::string& line, int lineNumber, const std::string& error) {
    Json r = session_.Refusal("error", error);
    r["text"] = line;
    Answer(r, lineNumber);
  }
  // Carries out one command; false when a signal came meanwhile.
  bool Execute(const ScriptCommand& cmd);
  // Finished requests are forgotten once nothing refers to them any more:
  // 'waiting' holds only unfinished ones.
  void ForgetDone() {
    std::erase_if(async_, [](Tracked* t) { return t->done; });
    session_.ForgetDone();
  }
  int End(bool interrupted, int lineNumber);
  // A command's answer was no success, and the script stops at it unless
  // --keep-going was given; the record that says so is out.
  bool Stops(int lineNumber) {
    if (options_.keepGoing || exit_ == kExitOk) return false;
    Json r = session_.Refusal("stop", "line " + std::to_string(lineNumber) +
                                          " did not succeed: the script stops there "
                                          "(--keep-going goes on)");
    r["status"] = "stopped";
    r["line"] = lineNumber;
    answers_.Add(r);
    return true;
  }

 private:
  void Answered(Tracked& t);
  void Answer(Json record, int line) {
    record["line"] = line;
    exit_ = MergeExit(exit_, ExitForStatus(record.value("status", "error")));
    answers_.Add(record);
  }
  // The request's answer in its place; false when a signal came while the
  // script waited for it.
  bool Track(Tracked* t, const ScriptCommand& cmd);
  bool NeedChannel(const ScriptCommand& cmd);
  bool NeedUnit(const ScriptCommand& cmd);
  void Open(const ScriptCommand& cmd);
  // A command that needs no waiting for the bus: its record at once.
  void Immediate(const ScriptCommand& cmd);
  // wait and sync: host time passes; false when a signal came.
  bool Pause(const ScriptCommand& cmd);

  const Options& options_;
  Session& session_;
  Output& output_;
  OrderedAnswers answers_;
  std::map<const Tracked*, std::pair<size_t, int>> waiting_;  // slot and script line
  std::vector<Tracked*> async_;
  int exit_ = kExitOk;
};

void ScriptRun::Answered(Tracked& t) {
  auto it = waiting_.find(&t);
  if (it == waiting_.end()) return;
  Json a = t.answer;
  a["line"] = it->second.second;
  exit_ = MergeExit(exit_, ExitForStatus(t.status));
  size_t slot = it->second.first;
  waiting_.erase(it);
  answers_.Fill(slot, a);
}

bool ScriptRun::Track(Tracked* t, const ScriptCommand& cmd) {
  if (t->done) {
    Json a = t->answer;
    a["line"] = cmd.line;
    exit_ = MergeExit(exit_, ExitForStatus(t->status));
    answers_.Add(a);
    session_.Forget(t);
    return true;
  }
  waiting_[t] = {answers_.Reserve(), cmd.line};
  if (cmd.async) {
    async_.push_back(t);
    return true;
  }
  return session_.Wait({t});
}

bool ScriptRun::NeedChannel(const ScriptCommand& cmd) {
  if (session_.IsOpen()) return true;
  Answer(session_.Refusal(OpName(cmd.op), "no channel is open: 'open PORT' first"), cmd.line);
  return false;
}

bool ScriptRun::NeedUnit(const ScriptCommand& cmd) {
  if (!NeedChannel(cmd)) return false;
  if (session_.Entry(cmd.address)) return true;
  Answer(session_.Refusal(OpName(cmd.op), "unit " + cmd.address +
                                              " has not been taken into use: 'unit " + cmd.address +
                                              "' first"),
         cmd.line);
  return false;
}

void ScriptRun::Open(const ScriptCommand& cmd) {
  int openExit = kExitOk;
  Json r = session_.Open(cmd.port, &openExit);
  r["line"] = cmd.line;
  exit_ = MergeExit(exit_, openExit);
  answers_.Add(r);
}

void ScriptRun::Immediate(const ScriptCommand& cmd) {
  switch (cmd.op) {
    case ScriptOp::Point:
      if (NeedUnit(cmd)) Answer(session_.PointText(cmd.address, cmd.point), cmd.line);
      break;
    case ScriptOp::Stats:
      if (NeedChannel(cmd)) Answer(session_.Statistics(cmd.reset), cmd.line);
      break;
    case ScriptOp::StopUnit:
      if (NeedUnit(cmd)) Answer(session_.StopUnit(cmd.address), cmd.line);
      break;
    case ScriptOp::Flush:
      // The answers of the requests given back come first: they were
      // asked for earlier.
      if (NeedChannel(cmd)) Answer(session_.Flush(), cmd.line);
      break;
    case ScriptOp::Close:
      if (NeedChannel(cmd)) Answer(session_.Close(), cmd.line);
      break;
    default:
      break;
  }
}

bool ScriptRun::Pause(const ScriptCommand& cmd) {
  const uint32_t start = session_.Clock().Now();
  const bool sync = cmd.op == ScriptOp::Sync;
  const size_t count = async_.size();
  const bool interrupted = sync ? !session_.Wait(async_) : !session_.Pass(cmd.ms);
  Json r = session_.Refusal(OpName(cmd.op), "");
  r.erase("error");
  if (sync) r["completed"] = count;
  r["ms"] = session_.Clock().Now() - start;
  r["status"] = interrupted ? "interrupted" : "ok";
  r["result"] = 0;
  r["hostResult"] = 0;
  Answer(r, cmd.line);
  return !interrupted;
}

bool ScriptRun::Execute(const ScriptCommand& cmd) {
  switch (cmd.op) {
    case ScriptOp::Open:
      Open(cmd);
      return true;
    case ScriptOp::Unit:
      return !NeedChannel(cmd) || Track(session_.SubmitUnit(cmd.address), cmd);
    case ScriptOp::Read:
      return !NeedUnit(cmd) ||
             Track(session_.SubmitRead(cmd.address, cmd.point, cmd.type, cmd.flags), cmd);
    case ScriptOp::Write:
      return !NeedUnit(cmd) ||
             Track(session_.SubmitWrite(cmd.address, cmd.point, cmd.type, cmd.value, cmd.flags),
                   cmd);
    case ScriptOp::Status:
      return !NeedUnit(cmd) || Track(session_.SubmitStatus(cmd.address), cmd);
    case ScriptOp::Wait:
    case ScriptOp::Sync:
      return Pause(cmd);
    default:
      Immediate(cmd);
      return true;
  }
}

int ScriptRun::End(bool interrupted, int lineNumber) {
  if (!interrupted && !async_.empty()) {
    // The end of the script waits for what was sent with '&'.
    interrupted = !session_.Wait(async_);
  }
  if (!interrupted && options_.stats && session_.IsOpen()) {
    Answer(session_.Statistics(false), lineNumber);
  }
  // A signal while the script was read (standard input at a prompt) ends it
  // as well.
  interrupted = interrupted || Interrupted();
  if (interrupted) {
    session_.WithdrawAll("interrupted");
    if (session_.IsOpen()) Answer(session_.Statistics(false), lineNumber);
    exit_ = kExitInterrupted;
  }
  if (session_.IsOpen()) session_.Close();
  session_.OnAnswer(nullptr);
  session_.OnAlarm(nullptr);
  return exit_;
}

}  // namespace

namespace {

struct ScriptLine {
  std::string text;
  int number = 0;
};

// Every line of the script, the line ends taken off.
std::vector<ScriptLine> ReadLines(std::istream& input) {
  std::vector<ScriptLine> lines;
  std::string line;
  for (int number = 1; std::getline(input, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back({line, number});
  }
  return lines;
}

// A script file is parsed whole before its first line runs: with an error
// in any line, each such line is answered with its error and nothing is
// sent.
int RunScriptFile(const Options& options, Session& session, Output& output, std::istream& input) {
  const std::vector<ScriptLine> lines = ReadLines(input);
  std::vector<ScriptCommand> commands;
  ScriptRun run(options, session, output);
  bool refused = false;
  for (const ScriptLine& line : lines) {
    std::string error;
    auto cmd = ParseScriptLine(line.text, line.number, session.Types(), &error);
    if (cmd) commands.push_back(*cmd);
    if (!cmd && !error.empty()) {
      run.Refuse(line.text, line.number, error);
      refused = true;
    }
  }
  const int last = lines.empty() ? 0 : lines.back().number;
  if (refused) return run.End(false, last);
  bool interrupted = false;
  for (const ScriptCommand& cmd : commands) {
    interrupted = !run.Execute(cmd);
    run.ForgetDone();
    if (interrupted || run.Stops(cmd.line)) break;
  }
  return run.End(interrupted, last);
}

}  // namespace

int RunScript(const Options& options, Session& session, Output& output, std::istream& input) {
  if (options.script && *options.script != "-") {
    return RunScriptFile(options, session, output, input);
  }
  // Standard input is taken a line at a time: a program may write the next
  // command after it has read the answer to the last.
  ScriptRun run(options, session, output);
  std::string line;
  int lineNumber = 0;
  bool interrupted = false;
  while (!interrupted && std::getline(input, line)) {
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string error;
    auto cmd = ParseScriptLine(line, lineNumber, session.Types(), &error);
    if (!cmd) {
      if (!error.empty()) run.Refuse(line, lineNumber, error);
      if (run.Stops(lineNumber)) break;
      continue;
    }
    interrupted = !run.Execute(*cmd);
    run.ForgetDone();
    if (!interrupted && run.Stops(lineNumber)) break;
  }
  return run.End(interrupted, lineNumber);
}

}  // namespace poll
