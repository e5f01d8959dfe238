// A serial line's settings in their short form ("19200-8E1"), and the device
// of the line as each platform opens it (posix/serial_device.cpp: a
// terminal in raw mode; windows/serial_device.cpp: a COM port).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace hostcomm {

struct LineSettings {
  uint32_t baud = 9600;
  int dataBits = 8;
  char parity = 'N';  // N, E or O
  int stopBits = 1;
  std::string Text() const;
};

// A speed of the list (300 to 921600), data bits 5-8, parity N/E/O, stop
// bits 1 or 2: "115200-7O2".
bool ParseLineSettings(const std::string& text, LineSettings* out);

struct SerialDevice;  // the platform's open device
struct SerialDeviceClose {
  void operator()(SerialDevice* device) const;
};
using SerialDeviceHandle = std::unique_ptr<SerialDevice, SerialDeviceClose>;

// The name the platform opens for DEVICE of "serial:DEVICE": on Windows
// "COM12" becomes "\\.\COM12", which every COM number needs from 10 on.
std::string SerialDevicePath(const std::string& device);
// Opens the device raw, without flow control, at the settings; nullptr and
// the reason when it cannot.
SerialDeviceHandle OpenSerialDevice(const std::string& path, const LineSettings& settings,
                                    std::string* problem);

enum class SerialIo {
  Done,    // *count bytes moved (perhaps 0)
  Again,   // nothing now, try later
  HungUp,  // the device is gone (adapter pulled, far end closed): reopen it
};
SerialIo ReadSerialDevice(SerialDevice& device, uint8_t* buffer, size_t room, size_t* count,
                          std::string* problem);
SerialIo WriteSerialDevice(SerialDevice& device, const uint8_t* bytes, size_t length, size_t* count,
                           std::string* problem);
// The descriptor the event loop waits on for input; -1 when the platform
// has none to wait on (then the port is pumped every kSerialPollMs).
int SerialDeviceFd(const SerialDevice& device);
constexpr uint64_t kSerialPollMs = 5;
// RS-485 direction control by the device driver; false and the reason when
// the device cannot.
bool SetSerialRs485(SerialDevice& device, bool on, std::string* problem);

}  // namespace hostcomm
