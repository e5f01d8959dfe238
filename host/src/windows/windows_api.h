// The Win32 and Winsock declarations for the host's Windows files.
#pragma once

#include <string>

#include "hostcomm/win32_headers.h"

namespace hostcomm {

// The system's text for a Win32 or Winsock error code, without the line end.
std::string SystemErrorText(unsigned long code);

}  // namespace hostcomm
