#include "modes/script.h"

#include <cctype>
#include <cstdlib>
#include <utility>

#include "cli/cli.h"

namespace poll {
namespace {

struct OpInfo {
  const char* name;
  ScriptOp op;
  size_t minWords, maxWords;  // after the command word
  bool mayBeAsync;
  const char* usage;
};

const OpInfo kOps[] = {
    {"open", ScriptOp::Open, 0, 1, false, "open [PORT]"},
    {"unit", ScriptOp::Unit, 1, 1, true, "unit ADDRESS"},
    {"read", ScriptOp::Read, 3, 4, true, "read ADDRESS POINT TYPE [FLAGS]"},
    {"write", ScriptOp::Write, 4, 5, true, "write ADDRESS POINT TYPE VALUE [FLAGS]"},
    {"status", ScriptOp::Status, 1, 1, true, "status ADDRESS"},
    {"point", ScriptOp::Point, 2, 2, false, "point ADDRESS POINT"},
    {"stats", ScriptOp::Stats, 0, 1, false, "stats [reset]"},
    {"stopunit", ScriptOp::StopUnit, 1, 1, false, "stopunit ADDRESS"},
    {"flush", ScriptOp::Flush, 0, 0, false, "flush"},
    {"wait", ScriptOp::Wait, 1, 1, false, "wait MS"},
    {"sync", ScriptOp::Sync, 0, 0, false, "sync"},
    {"close", ScriptOp::Close, 0, 0, false, "close"},
};

}  // namespace

const char* OpName(ScriptOp op) {
  for (const auto& info : kOps) {
    if (info.op == op) return info.name;
  }
  return "?";
}

std::optional<std::vector<Word>> SplitWords(const std::string& line, std::string* error) {
  std::vector<Word> words;
  size_t i = 0;
  while (i < line.size()) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (std::isspace(c)) {
      ++i;
      continue;
    }
    if (c == '#') break;
    std::string word;
    bool quoted = c == '"';
    if (quoted) {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char d = line[i++];
        if (d == '"') {
          closed = true;
          break;
        }
        if (d == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\')) d = line[i++];
        word += d;
      }
      if (!closed) {
        *error = "unterminated quote";
        return std::nullopt;
      }
      if (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) {
        *error = "a quoted word must end at a blank";
        return std::nullopt;
      }
    } else {
      const size_t start = i;
      while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
      word.assign(line, start, i - start);
    }
    words.push_back(Word{std::move(word), quoted});
  }
  return words;
}

namespace {

// '&' as the last word, or glued to it; never inside quotes. True when the
// line had one.
bool TakeAsyncMark(std::vector<Word>* words) {
  Word& last = words->back();
  if (last.quoted) return false;
  if (last.text == "&") {
    words->pop_back();
    return true;
  }
  if (last.text.size() > 1 && last.text.back() == '&') {
    last.text.pop_back();
    return true;
  }
  return false;
}

const OpInfo* FindOp(const std::string& name) {
  const OpInfo* info = nullptr;
  for (const auto& candidate : kOps) {
    if (name == candidate.name) info = &candidate;
  }
  return info;
}

bool TakeAddress(const std::string& text, ScriptCommand* cmd, std::string* error) {
  if (!IsUnitAddress(text)) {
    *error = "bad unit address '" + text + "': network:node (0-255:0-127), g mark optional";
    return false;
  }
  cmd->address = text;
  return true;
}

bool TakePoint(const std::string& text, const UnitTypes* types, ScriptCommand* cmd,
               std::string* error) {
  auto p = ParsePoint(text, types, error);
  if (!p) return false;
  cmd->point = *p;
  cmd->pointText = text;
  return true;
}

// ADDRESS POINT TYPE, then FLAGS when the line has a word at flagsAt.
bool TakeRequest(const std::vector<std::string>& args, size_t flagsAt, const UnitTypes* types,
                 ScriptCommand* cmd, std::string* error) {
  if (!TakeAddress(args[0], cmd, error) || !TakePoint(args[1], types, cmd, error)) return false;
  auto t = ParseValueType(args[2], error);
  if (!t) return false;
  cmd->type = *t;
  if (args.size() <= flagsAt) return true;
  auto f = ParseFlags(args[flagsAt], error);
  if (!f) return false;
  cmd->flags = *f;
  return true;
}

bool TakeMilliseconds(const std::string& ms, ScriptCommand* cmd, std::string* error) {
  bool digits = !ms.empty() && ms.size() <= 9;
  for (char c : ms) digits = digits && std::isdigit(static_cast<unsigned char>(c));
  if (!digits) {
    *error = "usage: wait MS (milliseconds of host time, 0-999999999)";
    return false;
  }
  cmd->ms = static_cast<uint32_t>(std::strtoul(ms.c_str(), nullptr, 10));
  return true;
}

// The words after the command word, as many as it takes.
bool TakeArguments(const std::vector<std::string>& args, const UnitTypes* types, ScriptCommand* cmd,
                   std::string* error) {
  switch (cmd->op) {
    case ScriptOp::Open:
      if (!args.empty()) cmd->port = args[0];
      return true;
    case ScriptOp::Unit:
    case ScriptOp::Status:
    case ScriptOp::StopUnit:
      return TakeAddress(args[0], cmd, error);
    case ScriptOp::Read:
      return TakeRequest(args, 3, types, cmd, error);
    case ScriptOp::Write:
      if (!TakeRequest(args, 4, types, cmd, error)) return false;
      cmd->value = args[3];
      return EncodeValue(cmd->type, cmd->value, error).has_value();
    case ScriptOp::Point:
      return TakeAddress(args[0], cmd, error) && TakePoint(args[1], types, cmd, error);
    case ScriptOp::Stats:
      if (args.empty()) return true;
      if (args[0] != "reset") {
        *error = "usage: stats [reset]";
        return false;
      }
      cmd->reset = true;
      return true;
    case ScriptOp::Wait:
      return TakeMilliseconds(args[0], cmd, error);
    case ScriptOp::Flush:
    case ScriptOp::Sync:
    case ScriptOp::Close:
      return true;
  }
  return true;
}

}  // namespace

std::optional<ScriptCommand> ParseScriptLine(const std::string& line, int lineNumber,
                                             const UnitTypes* types, std::string* error) {
  auto split = SplitWords(line, error);
  if (!split) return std::nullopt;
  if (split->empty()) {
    error->clear();
    return std::nullopt;
  }
  ScriptCommand cmd;
  cmd.line = lineNumber;
  cmd.async = TakeAsyncMark(&*split);
  if (split->empty()) {
    *error = "'&' without a command";
    return std::nullopt;
  }
  const std::string& name = split->front().text;
  const OpInfo* info = FindOp(name);
  if (!info) {
    *error = "unknown command '" + name +
             "'; the commands are open, unit, read, write, status, point, stats, stopunit, "
             "flush, wait, sync, close";
    return std::nullopt;
  }
  cmd.op = info->op;
  std::vector<std::string> args;
  args.reserve(split->size() - 1);
  for (size_t i = 1; i < split->size(); ++i) args.push_back(std::move((*split)[i].text));
  if (args.size() < info->minWords || args.size() > info->maxWords) {
    *error = std::string("usage: ") + info->usage;
    return std::nullopt;
  }
  if (cmd.async && !info->mayBeAsync) {
    *error = std::string("'&' belongs to unit, read, write and status, not ") + info->name;
    return std::nullopt;
  }
  if (!TakeArguments(args, types, &cmd, error)) return std::nullopt;
  return cmd;
}

}  // namespace poll
