// "serial:DEVICE[:SETTINGS]": a serial line in raw mode, never blocking.
// SETTINGS is speed-bits parity stop bits, as 9600-8N1, 19200-8E1 or
// 115200-7O2; without it 9600-8N1. No flow control: the bus protocol paces
// itself. The port setting "RS485" "1" asks the device driver to drive the
// transmitter (RTS high while sending) for two-wire RS-485 lines.
// A device that hangs up (a USB adapter pulled) is closed and opened again
// by its name after RECONNECT_MS, the wait doubling after every failed
// attempt up to RECONNECT_MAX_MS, as a TCP port reconnects; meanwhile the
// line is silent to the driver. The device itself is the platform's
// (serial_line.h).
#include <algorithm>
#include <cctype>
#include <deque>

#include "clock.h"
#include "hostcomm/host.h"
#include "log.h"
#include "port_settings.h"
#include "ports.h"
#include "serial_line.h"
#include "socket_calls.h"

namespace hostcomm {
namespace {

constexpr size_t kInputLimit = 64 * 1024;

class SerialPort final : public Port {
 public:
  SerialPort(const std::string& name, std::string path, const LineSettings& settings,
             SerialDeviceHandle device)
      : Port(name), path_(std::move(path)), settings_(settings), device_(std::move(device)) {}

  int16_t Start() override { return kPortOk; }

  int16_t Read(uint8_t* buffer, uint16_t* count) override {
    Pump(ClockNow());
    const size_t n = std::min<size_t>(*count, input_.size());
    std::copy_n(input_.begin(), n, buffer);
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(n));
    *count = static_cast<uint16_t>(n);
    return kPortOk;
  }

  uint16_t Write(const uint8_t* bytes, uint16_t length) override {
    if (!device_ || length == 0) return 0;
    size_t n = 0;
    std::string problem;
    if (WriteSerialDevice(*device_, bytes, length, &n, &problem) == SerialIo::HungUp) {
      HungUp(problem);
    }
    return static_cast<uint16_t>(n);
  }

  std::string GetParameter(const std::string& key) override {
    const std::string k = UpperCase(key);
    if (k == "BOARDTYPE") return "SERIAL";
    if (k == "SETTINGS") return settings_.Text();
    if (k == "RS485") return rs485_ ? "1" : "0";
    if (k == "OPEN") return device_ ? "1" : "0";
    if (k == "RECONNECT_MS") return std::to_string(reconnectMs_);
    if (k == "RECONNECT_MAX_MS") return std::to_string(reconnectMaxMs_);
    if (k == "ERROR") return std::to_string(settingError_);
    return "";
  }

  void SetParameter(const std::string& key, const std::string& value) override {
    const std::string k = UpperCase(key);
    uint32_t n = 0;
    if (k == "RS485") {
      SetRs485(value == "1");
    } else if (k == "RECONNECT_MS" && ParseNumber(value, 1, 3600000, &n)) {
      reconnectMs_ = n;
    } else if (k == "RECONNECT_MAX_MS" && ParseNumber(value, 1, 3600000, &n)) {
      reconnectMaxMs_ = n;
    } else {
      Log(name() + ": setting " + key + "='" + value + "' not known to a serial port");
      settingError_ = kPortBadName;
    }
  }

  bool BytesWaiting() const override { return !input_.empty(); }

  void Pump(uint64_t now) override {
    lastPump_ = now;
    if (!device_) {
      if (now >= retryAt_) Reopen(now);
      return;
    }
    Fill();
  }

  int WaitFd(short* events) const override {
    if (!device_ || input_.size() >= kInputLimit) return -1;
    *events = kSocketReadable;
    return SerialDeviceFd(*device_);
  }

  uint64_t NextWake() const override {
    if (!device_) return retryAt_;
    return SerialDeviceFd(*device_) < 0 ? lastPump_ + kSerialPollMs : UINT64_MAX;
  }

  std::string LineState() const override {
    if (device_) return "open";
    const uint64_t now = ClockNow();
    return "not open (" + lastProblem_ + "), next attempt in " +
           std::to_string(retryAt_ > now ? retryAt_ - now : 0) + " ms";
  }

 private:
  void Fill() {
    uint8_t buffer[1024];
    while (device_ && input_.size() < kInputLimit) {
      size_t n = 0;
      std::string problem;
      const size_t room = std::min(sizeof buffer, kInputLimit - input_.size());
      const SerialIo io = ReadSerialDevice(*device_, buffer, room, &n, &problem);
      input_.insert(input_.end(), buffer, buffer + n);
      if (io == SerialIo::HungUp) HungUp(problem);
      if (io != SerialIo::Done || n == 0) break;
    }
  }

  // The device is gone: close it, and open it again after the first wait.
  void HungUp(const std::string& why) {
    device_.reset();
    lastProblem_ = why;
    wait_ = reconnectMs_;
    retryAt_ = ClockNow() + wait_;
    Log(name() + ": line lost (" + why + "), next attempt in " + std::to_string(wait_) + " ms");
  }

  void Reopen(uint64_t now) {
    std::string problem;
    device_ = OpenSerialDevice(path_, settings_, &problem);
    if (device_) {
      Log(name() + ": line open again");
      if (rs485_) SetRs485(true);
      return;
    }
    wait_ = std::min<uint64_t>(wait_ * 2, reconnectMaxMs_);
    retryAt_ = now + wait_;
    if (problem != lastProblem_) Log(name() + ": " + problem);
    lastProblem_ = problem;
  }

  void SetRs485(bool on) {
    std::string problem;
    if (!device_ || !SetSerialRs485(*device_, on, &problem)) {
      if (!on && !rs485_) return;  // never switched on: nothing to switch off
      Log(name() + ": RS-485 direction control " +
          (on ? "cannot be switched on" : "cannot be switched off") + ": " + problem);
      settingError_ = kPortUnsupported;
      return;
    }
    rs485_ = on;
  }

  std::string path_;
  LineSettings settings_;
  SerialDeviceHandle device_;
  std::deque<uint8_t> input_;
  bool rs485_ = false;
  int16_t settingError_ = 0;
  uint32_t reconnectMs_ = 500;
  uint32_t reconnectMaxMs_ = 30000;
  uint64_t wait_ = 500;
  uint64_t retryAt_ = 0;
  uint64_t lastPump_ = 0;
  std::string lastProblem_;  // why the device is closed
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
  const std::string path = SerialDevicePath(device);
  std::string problem;
  SerialDeviceHandle opened = OpenSerialDevice(path, settings, &problem);
  if (!opened) {
    Log(name + ": " + problem);
    return kPortOpenFailed;
  }
  *port = std::make_unique<SerialPort>(name, path, settings, std::move(opened));
  return kPortOk;
}

}  // namespace hostcomm
