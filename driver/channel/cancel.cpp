// CancelDCB (command 7): the host withdraws a waiting request. It gets its
// block back with busy cleared and no completion.
#include "cache/cache.h"
#include "channel/request_commands.h"
#include "diag/trace.h"

void CancelDCB(DCB* request, ChannelState* ch) {
  WriteTrace("-> CancelDCB");
  // A withdrawn write's chunk stays with its element without a request: the
  // scheduler drops it instead of sending it, since the host was told that it
  // no longer waits. A write already on the bus is acknowledged to nobody.
  if (!WithdrawRequest(ch, request)) request->result = kResultNotWaiting;
  request->busy = 0;
  WriteTrace("<- CancelDCB");
}
