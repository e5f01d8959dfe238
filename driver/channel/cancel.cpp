// CancelDCB (command 7): the host withdraws a waiting request. It gets its
// block back with busy cleared and no completion.
#include "cache/cache.h"
#include "channel/units.h"
#include "diag/trace.h"
#include "entry/driver_entry.h"

void CancelDCB(DCB* request) {
  WriteTrace("-> CancelDCB");
  ChannelState* ch = ChannelOf(request->channel);
  // A withdrawn write's chunk stays with its element and is still sent; its
  // acknowledgement then answers nobody.
  if (ch == nullptr || !WithdrawRequest(ch, request)) request->result = kResultNotWaiting;
  request->busy = 0;
  WriteTrace("<- CancelDCB");
}
