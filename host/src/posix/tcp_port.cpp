#include "hostcomm/host.h"
#include "ports.h"

namespace hostcomm {

int16_t OpenTcpPort(const std::string&, const std::string&, std::unique_ptr<Port>*) {
  return kPortOpenFailed;
}

}  // namespace hostcomm
