#include "watch_table.h"

#include <algorithm>
#include <cstdio>

namespace poll {
namespace {

constexpr const char* kHome = "\x1b[H";
constexpr const char* kClearScreen = "\x1b[2J";
constexpr const char* kClearLineRest = "\x1b[K";
constexpr const char* kClearBelow = "\x1b[J";
constexpr const char* kHideCursor = "\x1b[?25l";
constexpr const char* kShowCursor = "\x1b[?25h";
constexpr const char* kBold = "\x1b[1m";
constexpr const char* kReverse = "\x1b[7m";
constexpr const char* kRed = "\x1b[31m";
constexpr const char* kReset = "\x1b[0m";

std::string Pad(const std::string& s, size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

}  // namespace

std::string FormatAge(uint32_t ms) {
  char buffer[24];
  if (ms < 60000) {
    std::snprintf(buffer, sizeof buffer, "%.1f s", ms / 1000.0);
  } else {
    std::snprintf(buffer, sizeof buffer, "%um%02us", ms / 60000, (ms / 1000) % 60);
  }
  return buffer;
}

std::string RenderWatch(const WatchFrame& frame, bool first) {
  std::string out = first ? std::string(kHideCursor) + kClearScreen + kHome : kHome;
  auto line = [&](const std::string& text) { out += text + kClearLineRest + "\r\n"; };

  std::string refresh = "refresh " + std::to_string(frame.refresh);
  if (frame.count) refresh += " of " + std::to_string(frame.count);
  line(std::string(kBold) + frame.title + "  " + refresh + kReset);
  line("");
  size_t wUnit = 4, wPoint = 5, wType = 4, wValue = 5;
  for (const auto& r : frame.rows) {
    wUnit = std::max(wUnit, r.unit.size());
    wPoint = std::max(wPoint, r.point.size());
    wType = std::max(wType, r.type.size());
    wValue = std::max(wValue, r.value.size());
  }
  line(std::string(kBold) + "  " + Pad("unit", wUnit) + "  " + Pad("point", wPoint) + "  " +
       Pad("type", wType) + "  " + Pad("value", wValue) + "  " + Pad("result", 14) + "age" +
       kReset);
  for (const auto& r : frame.rows) {
    std::string result = r.status;
    if (r.result != 0) result += " " + std::to_string(r.result);
    const bool bad = r.status != "ok" && r.status != "pending";
    // Appended piece by piece: one string per row, not a temporary per piece.
    std::string row = r.changed ? "* " : "  ";
    row += Pad(r.unit, wUnit);
    row += "  ";
    row += Pad(r.point, wPoint);
    row += "  ";
    row += Pad(r.type, wType);
    row += "  ";
    if (r.changed) row += kReverse;
    row += Pad(r.value, wValue);
    if (r.changed) row += kReset;
    row += "  ";
    if (bad) row += kRed;
    row += Pad(result, 14);
    if (bad) row += kReset;
    row += r.ageMs ? FormatAge(*r.ageMs) : "-";
    line(row);
  }
  if (!frame.statistics.empty()) {
    line("");
    line(std::string(kBold) + "channel statistics" + kReset);
    // Two columns, in counter order down the first, then the second.
    size_t half = (frame.statistics.size() + 1) / 2;
    for (size_t i = 0; i < half; ++i) {
      char left[64], right[64] = "";
      std::snprintf(left, sizeof left, "  %-22s %10d", frame.statistics[i].first.c_str(),
                    frame.statistics[i].second);
      if (i + half < frame.statistics.size()) {
        std::snprintf(right, sizeof right, "    %-22s %10d",
                      frame.statistics[i + half].first.c_str(), frame.statistics[i + half].second);
      }
      line(std::string(left) + right);
    }
  }
  if (!frame.notes.empty()) {
    line("");
    for (const auto& note : frame.notes) line(note);
  }
  line("");
  line("Ctrl-C ends the watch");
  out += kClearBelow;
  return out;
}

std::string EndWatch() { return std::string(kReset) + kShowCursor; }

}  // namespace poll
