// Test cases that check what only the Linux build has skip on Windows, with
// the reason.
#pragma once

#include <gtest/gtest.h>

#ifdef _WIN32
#define KORVANE_LINUX_ONLY(why) GTEST_SKIP() << "Linux only: " << (why)
#else
#define KORVANE_LINUX_ONLY(why) static_cast<void>(why)
#endif

// korvane.dll writes its trace log to C:\KorVane.LOG, one file for every test
// process running beside it, not to the case's own working directory; the
// Windows program's TraceLogTest reads it there.
inline constexpr const char* kTraceLogInWorkingDirectory =
    "the trace log is C:\\KorVane.LOG on Windows, shared by parallel test processes "
    "(tests/windows/trace_log_test.cpp reads it)";
