#include "output/debug_output.h"

#include <cstdio>

#include "korvane_hex/hex.h"

namespace poll {
namespace {

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

Direction DirectionOf(const std::string& text) {
  if (StartsWith(text, "Write request to") || StartsWith(text, "Driver request to")) {
    return Direction::Out;
  }
  if (StartsWith(text, "Packet from korvane") || StartsWith(text, "Read error") ||
      StartsWith(text, "Alarm Event") || StartsWith(text, "This message was an Alarm Event")) {
    return Direction::In;
  }
  return Direction::None;
}

const char* DirectionName(Direction d) {
  switch (d) {
    case Direction::Out:
      return "out";
    case Direction::In:
      return "in";
    case Direction::None:
      return "--";
  }
  return "--";
}

std::string HexBytes(const std::vector<uint8_t>& data) { return korvane_hex::Hex(data); }

std::string DebugTextLine(const std::string& time, const std::string& text,
                          const std::vector<uint8_t>& data, const std::string& decoded) {
  // One line per text, so that a trace file greps well.
  std::string shown;
  for (char c : text) shown += c == '\n' ? ' ' : c;
  std::string line = time + " " + DirectionName(DirectionOf(text)) + " " + shown;
  if (!data.empty()) line += " | " + HexBytes(data);
  if (!decoded.empty()) line += " | " + decoded;
  return line;
}

Json DebugRecord(const std::string& time, const std::string& text, const std::vector<uint8_t>& data,
                 const std::string& decoded) {
  Json r = {{"time", time},
            {"direction", DirectionName(DirectionOf(text))},
            {"text", text},
            {"data", HexBytes(data)}};
  if (!decoded.empty()) r["decoded"] = decoded;
  return r;
}

std::optional<std::string> AlarmEventUnit(const std::string& text) {
  for (const char* head : {"Alarm Event: ", "This message was an Alarm Event: "}) {
    if (StartsWith(text, head)) return text.substr(std::string(head).size());
  }
  return std::nullopt;
}

}  // namespace poll
