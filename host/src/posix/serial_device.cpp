// A serial line's device on Linux: a terminal opened raw and non-blocking.
// A read or write failing (EIO, ENXIO), or a hang-up seen by poll(2),
// means the device went away (a USB adapter pulled, the far end of
// a pseudo-terminal closed).
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "serial_line.h"
#include "serial_termios.h"

namespace hostcomm {

struct SerialDevice {
  int fd = -1;
};

void SerialDeviceClose::operator()(SerialDevice* device) const {
  if (device->fd >= 0) ::close(device->fd);
  delete device;
}

std::string SerialDevicePath(const std::string& device) { return device; }

SerialDeviceHandle OpenSerialDevice(const std::string& path, const LineSettings& settings,
                                    std::string* problem) {
  SerialDeviceHandle device(new SerialDevice);
  device->fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (device->fd < 0) {
    *problem = "cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  termios t{};
  if (::tcgetattr(device->fd, &t) != 0) {
    *problem = path + " is not a serial device: " + std::strerror(errno);
    return nullptr;
  }
  ApplyLineSettings(settings, &t);
  if (::tcsetattr(device->fd, TCSANOW, &t) != 0) {
    *problem = "cannot set " + settings.Text() + " on " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  ::tcflush(device->fd, TCIOFLUSH);
  return device;
}

namespace {

SerialIo Failure(const char* what, int error, std::string* problem) {
  if (error == EAGAIN || error == EINTR) return SerialIo::Again;
  *problem = std::string(what) + " failed: " + std::strerror(error);
  return SerialIo::HungUp;
}

}  // namespace

SerialIo ReadSerialDevice(SerialDevice& device, uint8_t* buffer, size_t room, size_t* count,
                          std::string* problem) {
  *count = 0;
  const ssize_t n = ::read(device.fd, buffer, room);
  if (n > 0) {
    *count = static_cast<size_t>(n);
    return SerialIo::Done;
  }
  if (n < 0) return Failure("read", errno, problem);
  // Raw reads that never wait give 0 both on an idle line and on a hung-up
  // terminal; only the latter shows POLLHUP.
  pollfd p{device.fd, POLLIN, 0};
  if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    *problem = "the device hung up";
    return SerialIo::HungUp;
  }
  return SerialIo::Done;
}

SerialIo WriteSerialDevice(SerialDevice& device, const uint8_t* bytes, size_t length, size_t* count,
                           std::string* problem) {
  *count = 0;
  const ssize_t n = ::write(device.fd, bytes, length);
  if (n >= 0) {
    *count = static_cast<size_t>(n);
    return SerialIo::Done;
  }
  return Failure("write", errno, problem);
}

int SerialDeviceFd(const SerialDevice& device) { return device.fd; }

bool SetSerialRs485(SerialDevice& device, bool on, std::string* problem) {
  serial_rs485 rs{};
  if (on) rs.flags = SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
  if (::ioctl(device.fd, TIOCSRS485, &rs) != 0) {
    *problem = std::string("the device does not support it (") + std::strerror(errno) + ")";
    return false;
  }
  return true;
}

}  // namespace hostcomm
