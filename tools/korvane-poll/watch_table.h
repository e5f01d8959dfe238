// The live table of --watch: drawn in place on a terminal with ANSI escapes.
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
  std::string status;  // ok, failed, timeout, pending
  int32_t result = 0;
  std::optional<uint32_t> ageMs;  // since the value last arrived
  bool changed = false;           // the value changed at this refresh
};

struct WatchFrame {
  std::string title;  // port and time
  uint32_t refresh = 0;
  uint32_t count = 0;  // refreshes in all; 0: until interrupted
  std::vector<WatchRow> rows;
  std::vector<std::pair<std::string, int32_t>> statistics;
  std::vector<std::string> notes;  // last host messages and alarm events
};

// First frame: clears the screen and hides the cursor; later frames go home
// and overwrite, clearing every line's rest, so the table never scrolls.
std::string RenderWatch(const WatchFrame& frame, bool first);
// Puts the cursor back after the last frame.
std::string EndWatch();
std::string FormatAge(uint32_t ms);

}  // namespace poll
