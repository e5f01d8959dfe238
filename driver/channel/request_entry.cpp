// ReadDCB, WriteDCB and StatusUnit hand their requests to the cache, which
// answers them later or refuses them at once.
#include "cache/cache.h"
#include "channel/request_commands.h"
#include "diag/trace.h"

void ReadDCB(DCB* request, ChannelState* ch) {
  WriteTrace("-> ReadDCB");
  EnterRequest(request, ch);
  WriteTrace("<- ReadDCB");
}

void WriteDCB(DCB* request, ChannelState* ch) {
  WriteTrace("-> WriteDCB");
  // A write refused at entry superseded nothing, and its completion may have
  // closed the channel: the block is then not touched again.
  if (EnterRequest(request, ch) == Entered::kQueued)
    DeliverAnswers(ch);  // the writes it superseded
  WriteTrace("<- WriteDCB");
}

void StatusUnit(DCB* request, ChannelState* ch) {
  WriteTrace("-> StatusUnit");
  EnterRequest(request, ch);
  WriteTrace("<- StatusUnit");
}
