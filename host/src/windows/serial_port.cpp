// Serial lines are not part of the Windows build of the host stand-in: a
// "serial:" port name is refused at PortOpen, with the reason in the log.
#include "hostcomm/host.h"
#include "log.h"
#include "ports.h"

namespace hostcomm {

int16_t OpenSerialPort(const std::string& name, const std::string&, std::unique_ptr<Port>*) {
  Log(name + ": serial lines are not supported by this build of the host (use loop: or tcp:)");
  return kPortUnknownKind;
}

}  // namespace hostcomm
