// ReadDCB, WriteDCB and StatusUnit hand their requests to the cache, which
// answers them later or refuses them at once.
#include "cache/cache.h"
#include "channel/units.h"
#include "diag/trace.h"

void ReadDCB(DCB* request) {
  WriteTrace("-> ReadDCB");
  EnterRequest(request);
  WriteTrace("<- ReadDCB");
}

void WriteDCB(DCB* request) {
  WriteTrace("-> WriteDCB");
  EnterRequest(request);
  WriteTrace("<- WriteDCB");
}

void StatusUnit(DCB* request) {
  WriteTrace("-> StatusUnit");
  EnterRequest(request);
  WriteTrace("<- StatusUnit");
}
