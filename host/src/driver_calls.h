// Counts of the host's calls into the driver's timer and receive functions
// (CallsInto in hostcomm/host.h).
#pragma once

#include <cstdint>

namespace hostcomm {

void CountTimerCall(int16_t channel);
void CountReceiveCall(int16_t channel);

}  // namespace hostcomm
