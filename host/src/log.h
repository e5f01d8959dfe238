// The host's log: one line per event the user of a host program should see
// (message boxes, driver errors, port events).
#pragma once

#include <string>

namespace hostcomm {

void Log(const std::string& line);

}  // namespace hostcomm
