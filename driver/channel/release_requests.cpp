// The second StopUnit command (11): every waiting request of the channel goes
// back to the host unanswered, marked with the host code for released.
#include "cache/cache.h"
#include "channel/request_commands.h"
#include "diag/trace.h"
#include "platform/completion.h"

void ReleaseRequests(DCB* request, ChannelState* ch) {
  WriteTrace("-> StopUnit");
  while (DCB* released = TakeFirstQueued(ch)) {
    released->hostResult = kHostReleased;
    released->busy = 0;
  }
  CompleteRequest(request);
  WriteTrace("<- StopUnit");
}
