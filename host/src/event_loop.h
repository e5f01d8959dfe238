// The real clock's wait: returns when a port's device is ready or after
// timeoutMs.
#pragma once

#include <cstdint>

namespace hostcomm {

void WaitForPortEvents(uint32_t timeoutMs);

}  // namespace hostcomm
