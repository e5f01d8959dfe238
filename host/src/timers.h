// The driver's timers (host services 0, 1, 2): one call of the timer's
// function per start, at or after its due time, with the channel number.
#pragma once

#include <cstdint>
#include <functional>

#include "host_records.h"

namespace hostcomm {

int16_t CreateTimer(int16_t channel, TimerFunction fn);  // -1: failure
void StartTimer(int16_t id, int32_t milliseconds);       // replaces a pending start
void StopTimer(int16_t id);

// The due time of the earliest pending timer; false when none is pending.
bool NextTimerDue(uint64_t* due);
// Fires the earliest pending timer due at or before upTo, if there is one.
// It is no longer pending while its function runs, so that the function can
// start it again; a start for 0 ms fires after this one, never inside it.
bool FireNextTimer(uint64_t upTo);
// Forgets the timers whose function satisfies drop (a driver being unloaded).
void DropTimers(const std::function<bool(TimerFunction)>& drop);

}  // namespace hostcomm
