// RS-485 direction control of a serial line, by the kernel's RS-485 mode.
#pragma once

#include <string>

namespace poll {

// Switches the kernel's RS-485 mode on for the device (RTS raised while
// sending). The setting stays with the device for the port library's open.
// False, with the reason, where the device or its driver cannot.
bool EnableRs485(const std::string& device, std::string* error);

}  // namespace poll
