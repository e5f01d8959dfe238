// A serial line's settings as the terminal attributes of its device.
#pragma once

#include <termios.h>

#include "serial_line.h"

namespace hostcomm {

// Raw mode, no flow control, reads that never wait, and the settings.
void ApplyLineSettings(const LineSettings& settings, termios* t);

}  // namespace hostcomm
