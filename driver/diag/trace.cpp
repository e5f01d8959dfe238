// The trace log: one time-stamped line per call, appended to a file that is
// opened and closed for every line, so that nothing is held between calls.
// The open never waits (platform/system.h): a log that cannot be written to
// at once loses the line, and the driver goes on.
#include "diag/trace.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/system.h"

uint16_t traceToLog;

namespace {
constexpr int kTraceLineSize = 100;
}

void WriteTraceLine(const char* text) {
  struct tm now = {};
  if (!LocalTimeNow(&now)) return;
  unsigned year = static_cast<unsigned>(now.tm_year);
  if (year > 99) year -= 100;
  char line[kTraceLineSize];
  const int length =
      std::snprintf(line, sizeof line, "%02u.%02u.%02u %02u:%02u:%02u %s\n", year,
                    static_cast<unsigned>(now.tm_mon + 1), static_cast<unsigned>(now.tm_mday),
                    static_cast<unsigned>(now.tm_hour), static_cast<unsigned>(now.tm_min),
                    static_cast<unsigned>(now.tm_sec), text);
  if (length < 0) return;
  // A text too long for the line is cut, but the line still ends.
  if (length >= kTraceLineSize) line[kTraceLineSize - 2] = '\n';
  AppendToTraceLog(line, std::strlen(line));
}
