// The full-screen watch on a terminal: the table laid out for the window,
// drawn on the terminal's alternate screen, with keys to scroll it. Built
// with ncurses on Linux; the Windows build has no screen and --watch prints
// plain lines there.
#pragma once

#include <memory>

#include "modes/watch_table.h"

namespace poll {

enum class WatchKey { None, Up, Down, PageUp, PageDown, Home, End, Quit, Resize };

class WatchScreen {
 public:
  // nullptr when standard output is no terminal the screen can drive (or in
  // the Windows build). color: failed results in red; off for NO_COLOR.
  static std::unique_ptr<WatchScreen> Open(bool color);
  virtual ~WatchScreen() = default;

  // Draws the frame; scroll is kept in range of what the window holds.
  virtual void Draw(const WatchFrame& frame) = 0;
  // The next key pressed, without waiting; scrolling keys move the view
  // before they are returned. None when no key is waiting.
  virtual WatchKey Poll() = 0;
  // Leaves the alternate screen; the terminal is as it was before Open.
  virtual void Close() = 0;
};

// True when the environment asks for no colour (NO_COLOR set and not empty).
bool NoColorRequested();

}  // namespace poll
