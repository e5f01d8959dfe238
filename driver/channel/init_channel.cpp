// InitChannel (command 2): starts the port, then the request and cache
// timers whatever the port start gave. TimeOut runs only once a request is
// on the bus.
#include "cache/cache.h"
#include "channel/channel.h"
#include "diag/trace.h"
#include "platform/completion.h"
#include "platform/host_services.h"
#include "records/host/hostcomm.h"
#include "transaction/transaction.h"

void InitChannel(DCB* request, ChannelState* ch) {
  WriteTrace("-> InitChannel");
  request->result = PortStart(&ch->resources.portHandle);
  TimerStart(ch->resources.requestTimer, PollInterval(ch));
  TimerStart(ch->resources.cacheTimer, kCacheTimerInterval);
  CompleteRequest(request);
  WriteTrace("<- InitChannel");
}
