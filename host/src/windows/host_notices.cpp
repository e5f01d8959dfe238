/*
 * Forwards a message box, without an owner window, and a pause to MessageBoxA and Sleep, declared
 * by hand here.
 */
#include "host_notices.h"

extern "C" int MessageBoxA(void* owner, const char* text, const char* caption, uint32_t type);
extern "C" void Sleep(uint32_t milliseconds);

namespace hostcomm {

int RecordMessageBox(const char* text, const char* caption, uint32_t type) {
  return ::MessageBoxA(nullptr, text, caption, type);
}

void RecordSleep(uint32_t milliseconds) { ::Sleep(milliseconds); }

}  // namespace hostcomm
