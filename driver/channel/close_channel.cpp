// CloseChannel (command 12): releases what the driver allocated for the
// channel and empties its slot. Requests still waiting are not completed.
#include <cstring>

#include "cache/cache.h"
#include "channel/channel.h"
#include "diag/trace.h"
#include "platform/completion.h"
#include "platform/host_services.h"
#include "records/host/hostcomm.h"
#include "transaction/transaction.h"

namespace {
constexpr int kSeparatorLength = 54;
}  // namespace

void CloseChannel(DCB* request, ChannelState* ch) {
  WriteTrace("-> CloseChannel");
  const int16_t slot = request->channel;
  PortSetReceiver(ch->resources.portHandle, nullptr, slot, kPortReceiveMode);
  // A timer left armed would fire into whatever channel opens on this slot
  // next, beside that channel's own timers: the closed channel's timers are
  // stopped here, and the timer functions find the slot empty until then.
  TimerStop(ch->resources.timeOutTimer);
  TimerStop(ch->resources.cacheTimer);
  TimerStop(ch->resources.requestTimer);
  FreeCache(ch);
  DropOutstanding(ch);
  EndDeliveries(ch);
  channelTable[slot] = nullptr;
  CompleteRequest(request);
  WriteTrace("<- CloseChannel");
  char separator[kSeparatorLength + 1];
  std::memset(separator, '-', kSeparatorLength);
  separator[kSeparatorLength] = 0;
  WriteTrace(separator);
}
