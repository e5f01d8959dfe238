// The operating system seen from Linux. MessageBoxA and Sleep come from
// libhostcomm.so with their Win32 signatures, so the host decides what a
// message box and a pause do.
#include <time.h>

#include <cstring>

#include "platform/system.h"

extern "C" int MessageBoxA(void* owner, const char* text, const char* caption, uint32_t type);
extern "C" void Sleep(uint32_t milliseconds);

namespace {
constexpr uint32_t kMbOk = 0;
}

void ShowMessage(const char* text, const char* caption) {
  MessageBoxA(nullptr, text, caption, kMbOk);
}

void PauseThread(uint32_t milliseconds) { Sleep(milliseconds); }

const char* TraceLogPath() { return "KorVane.LOG"; }

bool LocalTimeNow(struct tm* out) {
  time_t now = time(nullptr);
  return localtime_r(&now, out) != nullptr;
}

bool BreakDownUtc(int32_t seconds, struct tm* out) {
  time_t t = seconds;
  return gmtime_r(&t, out) != nullptr;
}

int32_t CurrentUtcSeconds() { return static_cast<int32_t>(time(nullptr)); }
