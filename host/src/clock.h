// The host's time base: virtual (moved only by Advance and by the driver's
// pauses) or real (a steady clock, with an event loop that waits on the ports).
#pragma once

#include <cstdint>

namespace hostcomm {

// Milliseconds since Reset, without wrapping.
uint64_t ClockNow();
bool VirtualClock();
// Virtual clock: moves forward to t if it is behind. Real clock: nothing.
void ReachTime(uint64_t t);
// A pause of the driver (Sleep): the virtual clock moves on at once and the
// timers that became due fire at the next step, after the driver has
// returned; the real clock really sleeps.
void Pause(uint32_t milliseconds);

}  // namespace hostcomm
