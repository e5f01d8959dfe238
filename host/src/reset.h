// Each part of the host puts its own state back with one of these; Reset()
// calls them all.
#pragma once

#include "hostcomm/host.h"

namespace hostcomm {

void ResetClock(ClockKind clock);
void ResetTimers();
void ResetPorts();
void ResetLoops();
void ResetProfile();
void ResetRecords();
void ResetDriverErrors();
void ResetDatabases();
void ResetDebugTexts();

}  // namespace hostcomm
