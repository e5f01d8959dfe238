#include <cctype>

#include "port_settings.h"
#include "serial_line.h"

namespace hostcomm {

std::string LineSettings::Text() const {
  return std::to_string(baud) + "-" + std::to_string(dataBits) + parity + std::to_string(stopBits);
}

bool ParseLineSettings(const std::string& text, LineSettings* out) {
  static const uint32_t kBauds[] = {300,   600,   1200,   2400,   4800,   9600,  19200,
                                    38400, 57600, 115200, 230400, 460800, 921600};
  const size_t dash = text.find('-');
  if (dash == std::string::npos || text.size() != dash + 4) return false;
  LineSettings s;
  if (!ParseNumber(text.substr(0, dash), 1, 4000000, &s.baud)) return false;
  bool known = false;
  for (uint32_t b : kBauds) known = known || b == s.baud;
  if (!known) return false;
  const char bits = text[dash + 1];
  const char parity = static_cast<char>(std::toupper(static_cast<unsigned char>(text[dash + 2])));
  const char stop = text[dash + 3];
  if (bits < '5' || bits > '8' || (parity != 'N' && parity != 'E' && parity != 'O') ||
      (stop != '1' && stop != '2')) {
    return false;
  }
  s.dataBits = bits - '0';
  s.parity = parity;
  s.stopBits = stop - '0';
  *out = s;
  return true;
}

}  // namespace hostcomm
