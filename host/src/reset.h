// Each part of the host puts its own state back with one of these; Reset()
// calls them all.
#pragma once

#include <functional>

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
void ResetDriverCalls();
void ResetQueues();

// The parts of a save point (hostcomm::SavePoint): each takes its state now
// and returns what puts it back.
std::function<void()> SaveClock();
std::function<void()> SaveTimers();
std::function<void()> SavePorts();
std::function<void()> SaveProfile();
void DiscardLoopBytes();

}  // namespace hostcomm
