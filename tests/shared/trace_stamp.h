// The stamp in front of every line of the driver's trace log: the local time
// as "YY.MM.DD hh:mm:ss". Tests compare a line's stamp with every second of
// the span in which the line was written.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>

namespace trace_stamp {

inline std::string Stamp(std::time_t t) {
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &t);
#else
  localtime_r(&t, &local);
#endif
  char text[32];
  std::snprintf(text, sizeof text, "%02d.%02d.%02d %02d:%02d:%02d", local.tm_year % 100,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

// Whether the stamp is that of one of the seconds from before to after.
inline bool StampedWithin(const std::string& stamp, std::time_t before, std::time_t after) {
  for (std::time_t t = before; t <= after; ++t) {
    if (stamp == Stamp(t)) return true;
  }
  return false;
}

}  // namespace trace_stamp
