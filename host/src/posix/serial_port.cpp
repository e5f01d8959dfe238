// "serial:DEVICE[:SETTINGS]": a serial line in raw mode, never blocking.
// SETTINGS is speed-bits parity stop bits, as 9600-8N1, 19200-8E1 or
// 115200-7O2; without it 9600-8N1. No flow control: the bus protocol paces
// itself. The port setting "RS485" "1" asks the device driver to drive the
// transmitter (RTS high while sending) for two-wire RS-485 lines.
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <deque>

#include "hostcomm/host.h"
#include "log.h"
#include "port_settings.h"
#include "ports.h"
#include "serial_settings.h"

namespace hostcomm {
namespace {

constexpr size_t kInputLimit = 64 * 1024;

class SerialPort final : public Port {
 public:
  SerialPort(const std::string& name, int fd, const LineSettings& settings)
      : Port(name), fd_(fd), settings_(settings) {}
  ~SerialPort() override { ::close(fd_); }

  int16_t Start() override { return kPortOk; }

  int16_t Read(uint8_t* buffer, uint16_t* count) override {
    const int16_t rc = Fill();
    const size_t n = std::min<size_t>(*count, input_.size());
    std::copy_n(input_.begin(), n, buffer);
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(n));
    *count = static_cast<uint16_t>(n);
    // Bytes read before a failure are handed out first.
    return n != 0 ? int16_t{kPortOk} : rc;
  }

  uint16_t Write(const uint8_t* bytes, uint16_t length) override {
    if (length == 0) return 0;
    const ssize_t n = ::write(fd_, bytes, length);
    if (n >= 0) return static_cast<uint16_t>(n);
    if (errno != EAGAIN && errno != EINTR) Report("write", errno);
    return 0;
  }

  std::string GetParameter(const std::string& key) override {
    const std::string k = UpperCase(key);
    if (k == "BOARDTYPE") return "SERIAL";
    if (k == "SETTINGS") return settings_.Text();
    if (k == "RS485") return rs485_ ? "1" : "0";
    if (k == "ERROR") return std::to_string(settingError_);
    return "";
  }

  void SetParameter(const std::string& key, const std::string& value) override {
    const std::string k = UpperCase(key);
    if (k == "RS485") {
      SetRs485(value == "1");
      return;
    }
    Log(name() + ": setting " + key + "='" + value + "' not known to a serial port");
    settingError_ = kPortBadName;
  }

  bool BytesWaiting() const override { return !input_.empty(); }
  void Pump(uint64_t) override { Fill(); }
  int WaitFd(short* events) const override {
    if (input_.size() >= kInputLimit) return -1;
    *events = POLLIN;
    return fd_;
  }

 private:
  int16_t Fill() {
    uint8_t buffer[1024];
    while (input_.size() < kInputLimit) {
      const ssize_t n = ::read(fd_, buffer, std::min(sizeof buffer, kInputLimit - input_.size()));
      if (n > 0) {
        input_.insert(input_.end(), buffer, buffer + n);
        readFailing_ = false;
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EINTR) {
        // Said once per spell of failures: a line without its far end (a
        // closed pseudo-terminal) fails every read.
        if (!readFailing_) Report("read", errno);
        readFailing_ = true;
        return kPortReadFailed;
      }
      break;
    }
    return kPortOk;
  }

  void SetRs485(bool on) {
    serial_rs485 rs{};
    if (on) rs.flags = SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
    if (::ioctl(fd_, TIOCSRS485, &rs) != 0) {
      const int e = errno;
      if (!on && !rs485_) return;  // never switched on: nothing to switch off
      Log(name() + ": RS-485 direction control " +
          (on ? "cannot be switched on" : "cannot be switched off") +
          ": the device does not support it (" + std::strerror(e) + ")");
      settingError_ = kPortUnsupported;
      return;
    }
    rs485_ = on;
  }

  void Report(const char* what, int error) {
    Log(name() + ": " + what + " failed: " + std::strerror(error));
  }

  int fd_;
  LineSettings settings_;
  std::deque<uint8_t> input_;
  bool rs485_ = false;
  bool readFailing_ = false;
  int16_t settingError_ = 0;
};

}  // namespace

int16_t OpenSerialPort(const std::string& name, const std::string& address,
                       std::unique_ptr<Port>* port) {
  std::string device = address;
  LineSettings settings;
  // Settings follow the last ':' when what follows starts like a speed;
  // anything else is part of the device name.
  const size_t colon = address.rfind(':');
  if (colon != std::string::npos && colon + 1 < address.size() &&
      std::isdigit(static_cast<unsigned char>(address[colon + 1]))) {
    if (!ParseLineSettings(address.substr(colon + 1), &settings)) {
      Log(name + ": line settings '" + address.substr(colon + 1) +
          "' not of the form 9600-8N1 (speed, data bits 5-8, parity N/E/O, stop bits 1-2)");
      return kPortBadName;
    }
    device = address.substr(0, colon);
  }
  if (device.empty()) return kPortBadName;
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    Log(name + ": cannot open " + device + ": " + std::strerror(errno));
    return kPortOpenFailed;
  }
  termios t{};
  if (::tcgetattr(fd, &t) != 0) {
    Log(name + ": " + device + " is not a serial device: " + std::strerror(errno));
    ::close(fd);
    return kPortOpenFailed;
  }
  ApplyLineSettings(settings, &t);
  if (::tcsetattr(fd, TCSANOW, &t) != 0) {
    Log(name + ": cannot set " + settings.Text() + " on " + device + ": " + std::strerror(errno));
    ::close(fd);
    return kPortOpenFailed;
  }
  ::tcflush(fd, TCIOFLUSH);
  *port = std::make_unique<SerialPort>(name, fd, settings);
  return kPortOk;
}

}  // namespace hostcomm
