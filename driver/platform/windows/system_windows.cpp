// The operating system seen from Windows: message boxes from user32, the
// pause from kernel32, and the C runtime's 64-bit calendar functions, which
// neither depend on nor change the process's time-zone settings for UTC.
#include <io.h>
#include <time.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "platform/system.h"

void ShowMessage(const char* text, const char* caption) {
  MessageBoxA(nullptr, text, caption, MB_OK);
}

void PauseThread(uint32_t milliseconds) { Sleep(milliseconds); }

const char* TraceLogPath() { return "C:\\KorVane.LOG"; }

// A path on a drive names no pipe (those live under \\.\pipe\), and the C
// runtime's open of a file fails rather than waits when another process holds
// it, so the open never waits here; what was opened is written only when it
// is a file on disk, as a pipe or a device reached through a link could hold
// a write. Text mode: the lines end in CR LF.
void AppendToTraceLog(const char* bytes, size_t length) {
  std::FILE* file = std::fopen(TraceLogPath(), "at");
  if (file == nullptr) return;
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  if (GetFileType(handle) == FILE_TYPE_DISK) std::fwrite(bytes, 1, length, file);
  std::fclose(file);
}

bool LocalTimeNow(struct tm* out) {
  __time64_t now = _time64(nullptr);
  return _localtime64_s(out, &now) == 0;
}

// The C runtime refuses to break down a time before 1970, which a 32-bit
// field of the bus holds from 0x80000000 on: the proleptic Gregorian
// calendar is worked out here instead, for every value the field can hold.
bool BreakDownUtc(int32_t seconds, struct tm* out) {
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Days since 0000-03-01, in eras of 400 years that begin on a 1 March.
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t dayOfEra = z - era * 146097;
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
  const int64_t month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
  const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  static const int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  *out = {};
  out->tm_year = static_cast<int>(year - 1900);
  out->tm_mon = static_cast<int>(month - 1);
  out->tm_mday = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
  out->tm_hour = static_cast<int>(rest / 3600);
  out->tm_min = static_cast<int>(rest % 3600 / 60);
  out->tm_sec = static_cast<int>(rest % 60);
  out->tm_wday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  out->tm_yday = kDaysBefore[out->tm_mon] + out->tm_mday - 1 + (leap && month > 2 ? 1 : 0);
  return true;
}

int32_t CurrentUtcSeconds() { return static_cast<int32_t>(_time64(nullptr)); }
