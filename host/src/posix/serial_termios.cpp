#include "serial_termios.h"

namespace hostcomm {
namespace {

speed_t SpeedOf(uint32_t baud) {
  static const struct {
    uint32_t baud;
    speed_t speed;
  } speeds[] = {{300, B300},      {600, B600},       {1200, B1200},     {2400, B2400},
                {4800, B4800},    {9600, B9600},     {19200, B19200},   {38400, B38400},
                {57600, B57600},  {115200, B115200}, {230400, B230400}, {460800, B460800},
                {921600, B921600}};
  for (const auto& s : speeds) {
    if (s.baud == baud) return s.speed;
  }
  return B9600;  // ParseLineSettings takes only the speeds above
}

}  // namespace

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
  ::cfsetispeed(t, SpeedOf(settings.baud));
  ::cfsetospeed(t, SpeedOf(settings.baud));
}

}  // namespace hostcomm
