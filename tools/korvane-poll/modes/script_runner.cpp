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

}  // namespace

int RunScript(const Options& options, Session& session, Output& output, std::istream& input) {
  OrderedAnswers answers(output);
  std::map<const Tracked*, std::pair<size_t, int>> waiting;  // slot and script line
  std::vector<Tracked*> async;
  int exit = kExitOk;

  session.OnAnswer([&](Tracked& t) {
    auto it = waiting.find(&t);
    if (it == waiting.end()) return;
    Json a = t.answer;
    a["line"] = it->second.second;
    exit = MergeExit(exit, ExitForStatus(t.status));
    size_t slot = it->second.first;
    waiting.erase(it);
    answers.Fill(slot, a);
  });
  // Alarm events are no answers: they go out when they come.
  session.OnAlarm([&](const Json& a) { output.Emit(a); });

  auto answer = [&](Json record, int line) {
    record["line"] = line;
    exit = MergeExit(exit, ExitForStatus(record.value("status", "error")));
    answers.Add(record);
  };
  auto track = [&](Tracked* t, const ScriptCommand& cmd) {
    if (t->done) {
      Json a = t->answer;
      a["line"] = cmd.line;
      exit = MergeExit(exit, ExitForStatus(t->status));
      answers.Add(a);
      session.Forget(t);
      return true;
    }
    waiting[t] = {answers.Reserve(), cmd.line};
    if (cmd.async) {
      async.push_back(t);
      return true;
    }
    return session.Wait({t});
  };
  // Finished requests are forgotten once nothing refers to them any more:
  // 'waiting' holds only unfinished ones.
  auto forgetDone = [&] {
    std::erase_if(async, [](Tracked* t) { return t->done; });
    session.ForgetDone();
  };

  std::string line;
  int lineNumber = 0;
  bool interrupted = false;
  while (!interrupted && std::getline(input, line)) {
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string error;
    auto cmd = ParseScriptLine(line, lineNumber, session.Types(), &error);
    if (!cmd) {
      if (!error.empty()) {
        Json r = session.Refusal("error", error);
        r["text"] = line;
        answer(r, lineNumber);
      }
      continue;
    }
    const std::string op = OpName(cmd->op);
    auto needChannel = [&] {
      if (session.IsOpen()) return true;
      answer(session.Refusal(op, "no channel is open: 'open PORT' first"), cmd->line);
      return false;
    };
    auto needUnit = [&] {
      if (!needChannel()) return false;
      if (session.Entry(cmd->address)) return true;
      answer(session.Refusal(op, "unit " + cmd->address + " has not been taken into use: 'unit " +
                                     cmd->address + "' first"),
             cmd->line);
      return false;
    };
    switch (cmd->op) {
      case ScriptOp::Open: {
        int openExit = kExitOk;
        Json r = session.Open(cmd->port, &openExit);
        r["line"] = cmd->line;
        exit = MergeExit(exit, openExit);
        answers.Add(r);
        break;
      }
      case ScriptOp::Unit:
        if (needChannel()) interrupted = !track(session.SubmitUnit(cmd->address), *cmd);
        break;
      case ScriptOp::Read:
        if (needUnit()) {
          interrupted =
              !track(session.SubmitRead(cmd->address, cmd->point, cmd->type, cmd->flags), *cmd);
        }
        break;
      case ScriptOp::Write:
        if (needUnit()) {
          interrupted = !track(
              session.SubmitWrite(cmd->address, cmd->point, cmd->type, cmd->value, cmd->flags),
              *cmd);
        }
        break;
      case ScriptOp::Status:
        if (needUnit()) interrupted = !track(session.SubmitStatus(cmd->address), *cmd);
        break;
      case ScriptOp::Point:
        if (needUnit()) answer(session.PointText(cmd->address, cmd->point), cmd->line);
        break;
      case ScriptOp::Stats:
        if (needChannel()) answer(session.Statistics(cmd->reset), cmd->line);
        break;
      case ScriptOp::StopUnit:
        if (needUnit()) answer(session.StopUnit(cmd->address), cmd->line);
        break;
      case ScriptOp::Flush:
        if (needChannel()) {
          // The answers of the requests given back come first: they were
          // asked for earlier.
          Json r = session.Flush();
          answer(r, cmd->line);
        }
        break;
      case ScriptOp::Wait: {
        const uint32_t start = session.Clock().Now();
        interrupted = !session.Pass(cmd->ms);
        Json r = session.Refusal("wait", "");
        r.erase("error");
        r["ms"] = session.Clock().Now() - start;
        r["status"] = interrupted ? "interrupted" : "ok";
        r["result"] = 0;
        r["hostResult"] = 0;
        answer(r, cmd->line);
        break;
      }
      case ScriptOp::Sync: {
        const uint32_t start = session.Clock().Now();
        const size_t count = async.size();
        interrupted = !session.Wait(async);
        Json r = session.Refusal("sync", "");
        r.erase("error");
        r["completed"] = count;
        r["ms"] = session.Clock().Now() - start;
        r["status"] = interrupted ? "interrupted" : "ok";
        r["result"] = 0;
        r["hostResult"] = 0;
        answer(r, cmd->line);
        break;
      }
      case ScriptOp::Close:
        if (needChannel()) answer(session.Close(), cmd->line);
        break;
    }
    forgetDone();
  }
  if (!interrupted && !async.empty()) {
    // The end of the script waits for what was sent with '&'.
    interrupted = !session.Wait(async);
  }
  if (!interrupted && options.stats && session.IsOpen()) {
    answer(session.Statistics(false), lineNumber);
  }
  // A signal while the script was read (standard input at a prompt) ends it
  // as well.
  interrupted = interrupted || Interrupted();
  if (interrupted) {
    session.WithdrawAll("interrupted");
    if (session.IsOpen()) answer(session.Statistics(false), lineNumber);
    exit = kExitInterrupted;
  }
  if (session.IsOpen()) session.Close();
  session.OnAnswer(nullptr);
  session.OnAlarm(nullptr);
  return exit;
}

}  // namespace poll
