// Reception: command 8 and the port's receive notification both come here.
// The link cuts the packets; each is dispatched against the outstanding
// request, and a reply that answered it lets the scheduler go on.
#include "diag/trace.h"
#include "link/link.h"
#include "platform/host_services.h"
#include "transaction/dispatch.h"
#include "transaction/transaction.h"

namespace {

constexpr int32_t kAlarmFollowUpDelay = 50;

// A reply answered the outstanding request: the time-out is over and the
// scheduler may send the next request.
void RearmScheduler(ChannelState* ch) {
  if (!ch->replyMatched) return;
  TimerStop(ch->timeOutTimer);
  if (ch->alarmFollowUp) {
    TimerStart(ch->requestTimer, kAlarmFollowUpDelay);
    ch->alarmFollowUp = 0;
  } else if (ch->workPending) {
    TimerStart(ch->requestTimer, driverInfo.pollInterval);
  } else {
    TimerStart(ch->requestTimer, IdlePollInterval(ch));
  }
  ch->replyMatched = 0;
}

// A completion function called from dispatch (a write acknowledged) may close
// the channel; its block then belongs to the host again and must not be
// touched.
bool StillOpen(const ChannelState* ch) {
  for (ChannelState* open : channelTable) {
    if (open == ch) return true;
  }
  return false;
}

bool DispatchWhileOpen(ChannelState* ch, const ReceivedPacket& packet) {
  const bool open = StillOpen(ch);
  DispatchReply(ch, packet);
  return !open || StillOpen(ch);
}

}  // namespace

// A completion function called from dispatch may send command 8 for the same
// channel; a nested run would cut the frame still being dispatched a second
// time and the outer run would then drop bytes of the next one, so it returns
// at once and the bytes wait for the next poll. A channel closed during the
// run has its block back with the host: its flag is not touched again (an
// OpenChannel clears it).
void Cpu(ChannelState* ch) {
  WriteTrace("-> Cpu");
  if (ch->receiving != 0) {
    WriteTrace("<- Cpu");
    return;
  }
  ch->receiving = 1;
  const bool open = ReceivePackets(ch, DispatchWhileOpen);
  if (open) {
    ch->receiving = 0;
    RearmScheduler(ch);
  }
  WriteTrace("<- Cpu");
}

void ReceiveNotification(int16_t channel) {
  ChannelState* ch = ChannelOf(channel);
  if (ch != nullptr) Cpu(ch);
}
