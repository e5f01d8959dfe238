/*
 * Turns a system or Winsock error code into text without its closing full stop and line break, so
 * it fits inside a message; a code without text becomes "error N".
 */
#include "windows_api.h"

namespace hostcomm {

std::string SystemErrorText(unsigned long code) {
  char buffer[256];
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, buffer, sizeof buffer, nullptr);
  std::string text(buffer, n);
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  if (text.empty()) text = "error " + std::to_string(code);
  return text;
}

}  // namespace hostcomm
