// The host's own message box and pause (message_box.cpp), reachable from the
// Windows files, which cannot declare them under their Win32 names beside
// windows.h.
#pragma once

#include <cstdint>

namespace hostcomm {

int RecordMessageBox(const char* text, const char* caption, uint32_t type);
void RecordSleep(uint32_t milliseconds);

}  // namespace hostcomm
