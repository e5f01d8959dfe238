#include "session/rs485.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace poll {

bool EnableRs485(const std::string& device, std::string* error) {
  int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = "serial device " + device + ": " + std::strerror(errno);
    return false;
  }
  struct serial_rs485 rs485;
  std::memset(&rs485, 0, sizeof rs485);
  bool ok = ::ioctl(fd, TIOCGRS485, &rs485) == 0;
  if (ok) {
    rs485.flags |= SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
    rs485.flags &= ~static_cast<uint32_t>(SER_RS485_RTS_AFTER_SEND);
    ok = ::ioctl(fd, TIOCSRS485, &rs485) == 0;
  }
  if (!ok) {
    int why = errno;
    *error = "serial device " + device + " has no RS-485 direction control (the kernel's RS-485 " +
             "mode: " + std::strerror(why) + "); use the port without :rs485, or an adapter that " +
             "switches direction itself";
  }
  ::close(fd);
  return ok;
}

}  // namespace poll
