// The operating system seen from Linux. MessageBoxA and Sleep come from
// libhostcomm.so with their Win32 signatures, so the host decides what a
// message box and a pause do.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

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

// Opened without waiting: an open for writing of a FIFO would wait for a
// reader for ever, O_NONBLOCK makes it fail at once without one, and the
// type is checked on what was opened, so a FIFO with a reader, a device or
// a directory is never written.
void AppendToTraceLog(const char* bytes, size_t length) {
  const int fd =
      open(TraceLogPath(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const ssize_t written = write(fd, bytes, length);
    static_cast<void>(written);  // a line that cannot be written is lost
  }
  close(fd);
}

bool LocalTimeNow(struct tm* out) {
  time_t now = time(nullptr);
  return localtime_r(&now, out) != nullptr;
}

bool BreakDownUtc(int32_t seconds, struct tm* out) {
  time_t t = seconds;
  return gmtime_r(&t, out) != nullptr;
}

int32_t CurrentUtcSeconds() { return static_cast<int32_t>(time(nullptr)); }
