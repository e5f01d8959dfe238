#include "reset.h"

#include "memory_files.h"

namespace hostcomm {

void Reset(ClockKind clock) {
  // Ports first: they may hold sockets and devices that the clock's event
  // loop would otherwise still watch.
  ResetPorts();
  ResetLoops();
  ResetTimers();
  ResetClock(clock);
  ResetProfile();
  ResetRecords();
  ResetDriverErrors();
  ResetDatabases();
  ResetMemoryFiles();
  ResetDebugTexts();
  ResetDriverCalls();
  ResetQueues();
}

}  // namespace hostcomm
