#include "serial_settings.h"

#include <cctype>

#include "port_settings.h"

namespace hostcomm {
namespace {

bool SpeedOf(uint32_t baud, speed_t* speed) {
  static const struct {
    uint32_t baud;
    speed_t speed;
  } speeds[] = {{300, B300},      {600, B600},       {1200, B1200},     {2400, B2400},
                {4800, B4800},    {9600, B9600},     {19200, B19200},   {38400, B38400},
                {57600, B57600},  {115200, B115200}, {230400, B230400}, {460800, B460800},
                {921600, B921600}};
  for (const auto& s : speeds) {
    if (s.baud == baud) {
      *speed = s.speed;
      return true;
    }
  }
  return false;
}

}  // namespace

std::string LineSettings::Text() const {
  return std::to_string(baud) + "-" + std::to_string(dataBits) + parity + std::to_string(stopBits);
}

bool ParseLineSettings(const std::string& text, LineSettings* out) {
  const size_t dash = text.find('-');
  if (dash == std::string::npos || text.size() != dash + 4) return false;
  LineSettings s;
  if (!ParseNumber(text.substr(0, dash), 1, 4000000, &s.baud) || !SpeedOf(s.baud, &s.speed)) {
    return false;
  }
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

void ApplyLineSettings(const LineSettings& settings, termios* t) {
  ::cfmakeraw(t);
  t->c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
  t->c_cflag |= sizes[settings.dataBits - 5] | CLOCAL | CREAD;
  if (settings.parity != 'N') t->c_cflag |= PARENB;
  if (settings.parity == 'O') t->c_cflag |= PARODD;
  if (settings.stopBits == 2) t->c_cflag |= CSTOPB;
  t->c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  t->c_cc[VMIN] = 0;
  t->c_cc[VTIME] = 0;
  ::cfsetispeed(t, settings.speed);
  ::cfsetospeed(t, settings.speed);
}

}  // namespace hostcomm
