// Line settings of a serial port in their short form ("19200-8E1") and as
// the terminal attributes of the device.
#pragma once

#include <termios.h>

#include <cstdint>
#include <string>

namespace hostcomm {

struct LineSettings {
  uint32_t baud = 9600;
  speed_t speed = B9600;
  int dataBits = 8;
  char parity = 'N';  // N, E or O
  int stopBits = 1;
  std::string Text() const;
};

// Speed, data bits 5-8, parity N/E/O, stop bits 1 or 2: "115200-7O2".
bool ParseLineSettings(const std::string& text, LineSettings* out);
// Raw mode, no flow control, reads that never wait, and the settings.
void ApplyLineSettings(const LineSettings& settings, termios* t);

}  // namespace hostcomm
