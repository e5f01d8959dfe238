#include "line_input.h"

#include <cctype>
#include <nlohmann/json.hpp>
#include <sstream>

namespace {

using korvane_decode::Direction;

bool IsHexPair(const std::string& t) {
  return t.size() == 2 && std::isxdigit(static_cast<unsigned char>(t[0])) &&
         std::isxdigit(static_cast<unsigned char>(t[1]));
}

bool AllHexDigits(const std::string& t) {
  if (t.empty()) return false;
  for (char c : t) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// "10:1f:06" (Wireshark's byte separator) as "101f06"; other tokens as they
// are.
std::string WithoutColons(const std::string& t) {
  if (t.size() < 5 || t.find(':') == std::string::npos) return t;
  std::string out;
  for (size_t i = 0; i < t.size(); ++i) {
    if (i % 3 == 2) {
      if (t[i] != ':') return t;
    } else {
      out += t[i];
    }
  }
  return out;
}

// The offset that hexdump -C, xxd, od and tshark -x put before the bytes of
// a line: "00000010", "00000010:", "0010".
bool IsOffset(const std::vector<std::string>& tokens) {
  if (tokens.size() < 2) return false;
  const std::string& t = tokens[0];
  if (t.size() >= 2 && t.back() == ':') return AllHexDigits(t.substr(0, t.size() - 1));
  return t.size() >= 4 && AllHexDigits(t) && WithoutColons(tokens[1]).size() != t.size();
}

// Needs a text that passed IsHexPair: std::stoul throws when it finds no digit.
uint8_t PairValue(const std::string& t) { return static_cast<uint8_t>(std::stoul(t, nullptr, 16)); }

enum class HexLine { Bytes, NotHex, OddDigits };

// A line of hex bytes: pairs with or without blanks between them ("10 1F 06",
// "101f06", "101f 0616" as tshark -e tcp.payload and xxd give them), after an
// offset, before an ASCII column (which a dump has only after an offset).
// A dump's last line is its length alone: inDump says that offsets came.
HexLine ReadHexLine(const std::vector<std::string>& tokens, korvane_decode::Bytes& bytes,
                    bool& inDump) {
  if (inDump && tokens.size() == 1 && AllHexDigits(tokens[0])) return HexLine::NotHex;
  const bool offset = IsOffset(tokens);
  inDump = inDump || offset;
  size_t group = 0;
  for (size_t i = offset ? 1 : 0; i < tokens.size(); ++i) {
    const std::string t = WithoutColons(tokens[i]);
    // The ASCII column: no hex, or words longer than the groups of bytes.
    const bool data = AllHexDigits(t) && (group == 0 || t.size() <= group);
    if (!data) return offset && !bytes.empty() ? HexLine::Bytes : HexLine::NotHex;
    if (t.size() % 2 != 0) {
      if (offset && !bytes.empty()) return HexLine::Bytes;
      // Hex with a digit too many or too few, unless words follow.
      for (size_t k = i; k < tokens.size(); ++k) {
        if (!AllHexDigits(WithoutColons(tokens[k]))) return HexLine::NotHex;
      }
      return HexLine::OddDigits;
    }
    if (group == 0) group = t.size();
    for (size_t k = 0; k < t.size(); k += 2) bytes.push_back(PairValue(t.substr(k, 2)));
  }
  return bytes.empty() ? HexLine::NotHex : HexLine::Bytes;
}

// korvane-poll names directions as the driver sees them, korvane-sim's log
// as the simulator does (rx: from the driver).
std::optional<Direction> DirectionWord(const std::string& t) {
  if (t == "out" || t == "rx") return Direction::Out;
  if (t == "in" || t == "tx") return Direction::In;
  return std::nullopt;
}

// "12.345": the simulator's clock in seconds.
std::optional<uint32_t> Seconds(const std::string& t) {
  // One to seven digits, a point and exactly three digits. "12.345" has the point at 2 and 6 - 2 =
  // 4, and gives 12 * 1000 + 345 = 12345 ms. Seven digits can still be too many, as in
  // 9999999.999, hence the later test against UINT32_MAX.
  const size_t dot = t.find('.');
  // At most 4294967 s: the clock fits 32 bits of milliseconds.
  if (dot == std::string::npos || dot == 0 || dot > 7 || t.size() - dot != 4) return std::nullopt;
  for (size_t i = 0; i < t.size(); ++i) {
    if (i != dot && !std::isdigit(static_cast<unsigned char>(t[i]))) return std::nullopt;
  }
  const uint64_t ms = std::stoull(t.substr(0, dot)) * 1000 + std::stoull(t.substr(dot + 1));
  if (ms > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(ms);
}

std::vector<LineFrame> FromJson(const std::string& line) {
  // With exceptions turned off, malformed text gives a discarded value, which is not an object, so
  // the line yields no frame.
  const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
  if (!j.is_object() || !j.contains("data") || !j["data"].is_string()) return {};
  const auto bytes = korvane_decode::ParseHex(j["data"].get<std::string>());
  if (!bytes || bytes->empty()) return {};
  LineFrame f;
  f.raw = *bytes;
  f.fromTrace = true;
  if (j.contains("time") && j["time"].is_string()) f.stamp = j["time"].get<std::string>();
  if (j.contains("direction") && j["direction"].is_string()) {
    f.capture.direction = DirectionWord(j["direction"].get<std::string>());
  }
  return {f};
}

}  // namespace

std::vector<LineFrame> LineInput::Add(const std::string& line) {
  problem_.clear();
  if (!line.empty() && line[0] == '{') {
    std::vector<LineFrame> frames = FromJson(line);
    if (!frames.empty()) ++recognised_;
    return frames;
  }
  std::vector<std::string> tokens;
  std::istringstream in(line);
  for (std::string t; in >> t;) tokens.push_back(t);
  korvane_decode::Bytes bytes;
  const HexLine hex = ReadHexLine(tokens, bytes, inDump_);
  std::vector<LineFrame> out;
  if (hex == HexLine::OddDigits) {
    problem_ = "an odd number of hex digits";
    return out;
  }
  if (hex == HexLine::Bytes) {
    ++recognised_;
    for (korvane_decode::Bytes& piece : stream_.Feed(bytes)) {
      LineFrame f;
      f.raw = std::move(piece);
      out.push_back(std::move(f));
    }
    return out;
  }
  // A line with words: the frame is the run of hex pairs that begins with the
  // start marker; the words before it may give the time and the direction.
  for (size_t i = 0; i + 1 < tokens.size(); ++i) {
    if (tokens[i] != "10" || (tokens[i + 1] != "1F" && tokens[i + 1] != "1f")) continue;
    LineFrame f;
    for (size_t k = i; k < tokens.size() && IsHexPair(tokens[k]); ++k) {
      f.raw.push_back(PairValue(tokens[k]));
    }
    for (size_t k = 0; k < i; ++k) {
      if (const auto d = DirectionWord(tokens[k]); d && !f.capture.direction) {
        f.capture.direction = d;
      }
    }
    if (const auto s = Seconds(tokens[0])) {
      f.capture.clockMs = s;
      f.stamp = tokens[0];
    } else if (tokens[0].size() > 10 && tokens[0].back() == 'Z' && tokens[0][10] == 'T') {
      f.stamp = tokens[0];
      f.fromTrace = true;
    }
    out.push_back(std::move(f));
    ++recognised_;
    break;
  }
  return out;
}

std::vector<LineFrame> LineInput::Finish() {
  std::vector<LineFrame> out;
  if (auto rest = stream_.Flush()) {
    LineFrame f;
    f.raw = std::move(*rest);
    out.push_back(std::move(f));
  }
  return out;
}
