// RS-485 direction control on Windows: the host's port library opens serial
// lines there without it, so a port that asks for it is refused plainly.
#include "session/rs485.h"

namespace poll {

bool EnableRs485(const std::string& device, std::string* error) {
  *error = device +
           ": RS-485 direction control is not available on Windows; use the port without "
           ":rs485, with an adapter that switches direction itself";
  return false;
}

}  // namespace poll
