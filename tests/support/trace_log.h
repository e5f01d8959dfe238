// The driver's trace log as the test cases read it. On Linux it is
// KorVane.LOG in the working directory, which is the case's own; korvane.dll
// writes C:\KorVane.LOG, one file for every test process under the wine
// prefix. A case that switches the log on holds it for its whole run, so that
// no two such cases running side by side write into the same file.
#pragma once

namespace trace_log {

// Where the driver writes the log.
const char* Path();

// Waits until no other test process holds the log (Windows: a mutex named
// for it; Linux: nothing to wait for), then removes what an earlier case left;
// removes the log again when it is given up.
class Hold {
 public:
  Hold();
  ~Hold();
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  void* mutex_ = nullptr;
};

}  // namespace trace_log
