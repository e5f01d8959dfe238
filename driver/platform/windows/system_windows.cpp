// The operating system seen from Windows: message boxes from user32, the
// pause from kernel32, and the C runtime's 64-bit calendar functions, which
// neither depend on nor change the process's time-zone settings for UTC.
#include <time.h>
#include <windows.h>

#include <cstdint>

#include "platform/system.h"

void ShowMessage(const char* text, const char* caption) {
  MessageBoxA(nullptr, text, caption, MB_OK);
}

void PauseThread(uint32_t milliseconds) { Sleep(milliseconds); }

const char* TraceLogPath() { return "C:\\KorVane.LOG"; }

bool LocalTimeNow(struct tm* out) {
  __time64_t now = _time64(nullptr);
  return _localtime64_s(out, &now) == 0;
}

bool BreakDownUtc(int32_t seconds, struct tm* out) {
  __time64_t t = seconds;
  return _gmtime64_s(out, &t) == 0;
}

bool ComposeUtc(struct tm* in, int32_t* seconds) {
  in->tm_isdst = 0;
  __time64_t t = _mkgmtime64(in);
  if (t == static_cast<__time64_t>(-1)) return false;
  if (t < INT32_MIN || t > INT32_MAX) return false;
  *seconds = static_cast<int32_t>(t);
  return true;
}

int32_t CurrentUtcSeconds() { return static_cast<int32_t>(_time64(nullptr)); }
