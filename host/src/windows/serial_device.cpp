// A serial line's device on Windows: a COM port opened by its device name
// ("\\.\COM12"), binary, without flow control, with reads that return at
// once with what has arrived. A COM port has nothing select() can wait on,
// so the port is pumped every few milliseconds. A read or write that fails
// means the device went away (a USB adapter pulled).
#include <cctype>

#include "serial_line.h"
#include "windows_api.h"

namespace hostcomm {

struct SerialDevice {
  HANDLE handle = INVALID_HANDLE_VALUE;
};

void SerialDeviceClose::operator()(SerialDevice* device) const {
  if (device->handle != INVALID_HANDLE_VALUE) ::CloseHandle(device->handle);
  delete device;
}

std::string SerialDevicePath(const std::string& device) {
  // "COMn" (any case) is a DOS name that only reaches COM1 to COM9; the
  // device namespace reaches them all.
  bool comName = device.size() > 3 && device.size() <= 6;
  for (size_t i = 0; comName && i < device.size(); ++i) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(device[i])));
    comName = i < 3 ? c == "COM"[i] : std::isdigit(static_cast<unsigned char>(c)) != 0;
  }
  return comName ? "\\\\.\\" + device : device;
}

namespace {

bool Configure(HANDLE h, const LineSettings& settings, std::string* problem) {
  WindowsSerialDcb dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!::GetCommState(h, &dcb)) {
    *problem = "not a serial device: " + SystemErrorText(::GetLastError());
    return false;
  }
  dcb.BaudRate = settings.baud;
  dcb.ByteSize = static_cast<BYTE>(settings.dataBits);
  dcb.Parity = settings.parity == 'E' ? EVENPARITY : settings.parity == 'O' ? ODDPARITY : NOPARITY;
  dcb.StopBits = settings.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fParity = settings.parity != 'N' ? TRUE : FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fNull = FALSE;
  dcb.fAbortOnError = FALSE;
  if (!::SetCommState(h, &dcb)) {
    *problem = "cannot set " + settings.Text() + ": " + SystemErrorText(::GetLastError());
    return false;
  }
  // Reads return at once with what has arrived; a write may take as long
  // as its bytes need on the line, and half a second more.
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.WriteTotalTimeoutMultiplier = 20000 / settings.baud + 1;
  timeouts.WriteTotalTimeoutConstant = 500;
  if (!::SetCommTimeouts(h, &timeouts)) {
    *problem = "cannot set the time-outs: " + SystemErrorText(::GetLastError());
    return false;
  }
  ::PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR);
  return true;
}

}  // namespace

SerialDeviceHandle OpenSerialDevice(const std::string& path, const LineSettings& settings,
                                    std::string* problem) {
  SerialDeviceHandle device(new SerialDevice);
  device->handle = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
  if (device->handle == INVALID_HANDLE_VALUE) {
    *problem = "cannot open " + path + ": " + SystemErrorText(::GetLastError());
    return nullptr;
  }
  if (!Configure(device->handle, settings, problem)) {
    *problem = path + ": " + *problem;
    return nullptr;
  }
  return device;
}

SerialIo ReadSerialDevice(SerialDevice& device, uint8_t* buffer, size_t room, size_t* count,
                          std::string* problem) {
  DWORD n = 0;
  *count = 0;
  if (!::ReadFile(device.handle, buffer, static_cast<DWORD>(room), &n, nullptr)) {
    *problem = "read failed: " + SystemErrorText(::GetLastError());
    return SerialIo::HungUp;
  }
  *count = n;
  return SerialIo::Done;
}

SerialIo WriteSerialDevice(SerialDevice& device, const uint8_t* bytes, size_t length, size_t* count,
                           std::string* problem) {
  DWORD n = 0;
  *count = 0;
  if (!::WriteFile(device.handle, bytes, static_cast<DWORD>(length), &n, nullptr)) {
    *problem = "write failed: " + SystemErrorText(::GetLastError());
    return SerialIo::HungUp;
  }
  *count = n;
  return SerialIo::Done;
}

int SerialDeviceFd(const SerialDevice&) { return -1; }

bool SetSerialRs485(SerialDevice&, bool, std::string* problem) {
  *problem = "COM ports have no RS-485 direction control in this host";
  return false;
}

}  // namespace hostcomm
