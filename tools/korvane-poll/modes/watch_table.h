// The live table of --watch laid out for a window of a given size: which
// text goes on which line, with what emphasis. The screen only draws it, so
// the layout can be checked without a terminal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace poll {

struct WatchRow {
  std::string unit;
  std::string point;
  std::string type;
  std::string value;   // "" before the first value
  std::string status;  // ok, stale, failed, timeout, pending
  int32_t result = 0;
  std::optional<uint32_t> ageMs;  // since the value last came from the bus
  bool changed = false;           // the value changed at this refresh
  // Why a row is not ok: the result's meaning, or why its value is stale.
  std::string meaning;
};

struct WatchFrame {
  std::string title;  // after the program's name and the refresh: time and port
  uint32_t refresh = 0;
  uint32_t count = 0;  // refreshes in all; 0: until interrupted
  std::vector<WatchRow> rows;
  std::vector<std::pair<std::string, int32_t>> statistics;
  bool fullStatistics = false;     // --stats: every counter below the table
  std::vector<std::string> notes;  // host messages, alarm events, trace lines; oldest first
};

enum class Tone { Plain, Title, Heading, Changed, Bad, Footer };

struct Span {
  std::string text;
  Tone tone = Tone::Plain;
};
using ScreenLine = std::vector<Span>;

struct WatchLayout {
  std::vector<ScreenLine> lines;  // exactly the window's rows, none wider than its columns
  size_t scroll = 0;              // first body line shown, after clamping
  size_t bodyShown = 0;           // body lines that fit
  size_t bodyTotal = 0;           // point rows, and the statistics block with --stats
};

// Title, column heading, the body from line scroll on (the points, then the
// statistics block when asked for), the last notes in a pane and a footer
// of one line with the main counters and the position in the body.
WatchLayout LayOutWatch(const WatchFrame& frame, int rows, int columns, size_t scroll);
// The largest scroll that still fills the body.
size_t LastScroll(const WatchLayout& layout);

std::string FormatAge(uint32_t ms);
// The counters in a few words: "DCB 12  sent 4  resent 0  recv 4  hits 67%  alarms 0".
std::string StatisticsLine(const std::vector<std::pair<std::string, int32_t>>& statistics);

}  // namespace poll
