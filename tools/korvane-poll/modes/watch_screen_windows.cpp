#include <cstdlib>

#include "modes/watch_screen.h"

namespace poll {

// No curses library comes with the Windows build: the watch prints plain
// lines, as it does when its output is not a terminal.
std::unique_ptr<WatchScreen> WatchScreen::Open(bool) { return nullptr; }

bool NoColorRequested() {
  const char* value = std::getenv("NO_COLOR");
  return value && *value;
}

}  // namespace poll
