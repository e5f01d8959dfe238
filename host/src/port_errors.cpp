#include "hostcomm/host.h"

namespace hostcomm {

std::string PortErrorText(int16_t code) {
  switch (code) {
    case kPortOk:
      return "no error";
    case kPortUnknownKind:
      return "unknown kind of port (known: loop:NAME, tcp:HOST:PORT, serial:DEVICE[:SETTINGS])";
    case kPortBadName:
      return "malformed port address or settings";
    case kPortOpenFailed:
      return "the device or connection could not be opened";
    case kPortNotOpen:
      return "no such port";
    case kPortReadFailed:
      return "reading from the port failed";
    case kPortConnectFailed:
      return "the connection could not be started";
    case kPortUnsupported:
      return "the device does not support this setting";
    default:
      return "port error " + std::to_string(code);
  }
}

}  // namespace hostcomm
