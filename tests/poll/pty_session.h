// A program on a pseudo-terminal driven the way a person would: its output
// interpreted into a screen, keys typed, the window resized.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "vt_screen.h"

namespace polltest {

class PtySession {
 public:
  // env: variables set for the program, on top of TERM=xterm; "NAME" alone
  // removes one. LINES and COLUMNS are removed, so the window's size counts.
  PtySession(const std::string& path, const std::vector<std::string>& args,
             const std::vector<std::string>& env, int rows, int columns);
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Reads the output until the screen satisfies done; false when the
  // program ended or timeoutMs of wall time passed first.
  bool WaitFor(const std::function<bool(const VtScreen&)>& done, int timeoutMs = 60000);
  void Type(const std::string& keys);
  // A new window size: the terminal's, then the program is told (SIGWINCH).
  void Resize(int rows, int columns);
  // Reads to the end of the output and waits for the program: its exit code,
  // -1 when it did not exit by itself within timeoutMs (it is killed).
  int Finish(int timeoutMs = 60000);

  const VtScreen& Screen() const { return screen_; }
  const std::string& Output() const { return output_; }  // every byte, escapes and all

 private:
  // One read with a time limit; false at the end of the output.
  bool ReadSome(int timeoutMs);

  int pid_ = -1;
  int master_ = -1;
  VtScreen screen_;
  std::string output_;
};

}  // namespace polltest
