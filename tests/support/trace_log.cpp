#include "support/trace_log.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <cstdio>

namespace trace_log {

#ifdef _WIN32

const char* Path() { return "C:\\KorVane.LOG"; }

// A mutex left by a process that ended while holding it comes back as
// abandoned: the log is then ours all the same.
Hold::Hold() : mutex_(CreateMutexA(nullptr, FALSE, "korvane-tests-trace-log")) {
  if (mutex_ == nullptr) {
    ADD_FAILURE() << "no mutex for " << Path() << ": error " << GetLastError();
  } else {
    WaitForSingleObject(static_cast<HANDLE>(mutex_), INFINITE);
  }
  std::remove(Path());
}

Hold::~Hold() {
  std::remove(Path());
  if (mutex_ == nullptr) return;
  ReleaseMutex(static_cast<HANDLE>(mutex_));
  CloseHandle(static_cast<HANDLE>(mutex_));
}

#else

const char* Path() { return "KorVane.LOG"; }

Hold::Hold() { std::remove(Path()); }

Hold::~Hold() { std::remove(Path()); }

#endif

}  // namespace trace_log
