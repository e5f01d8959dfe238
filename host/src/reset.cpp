#include "reset.h"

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
  ResetDebugTexts();
  ResetDriverCalls();
  ResetQueues();
}

}  // namespace hostcomm
