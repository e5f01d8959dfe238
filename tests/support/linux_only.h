// Test cases that check what only the Linux build has skip on Windows, with
// the reason.
#pragma once

#include <gtest/gtest.h>

#ifdef _WIN32
#define KORVANE_LINUX_ONLY(why) GTEST_SKIP() << "Linux only: " << (why)
#else
#define KORVANE_LINUX_ONLY(why) static_cast<void>(why)
#endif
