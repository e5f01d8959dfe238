// Reception: command 8 and the port's receive notification both come here.
// The link cuts the packets; each is dispatched against the outstanding
// request, and a reply that answered it lets the scheduler go on.
#include "cache/cache.h"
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
  if (!ch->transaction.replyMatched) return;
  TimerStop(ch->resources.timeOutTimer);
  if (ch->transaction.alarmFollowUp) {
    TimerStart(ch->resources.requestTimer, kAlarmFollowUpDelay);
    ch->transaction.alarmFollowUp = 0;
  } else if (ch->cache.workPending) {
    TimerStart(ch->resources.requestTimer, PollInterval(ch));
  } else {
    TimerStart(ch->resources.requestTimer, IdlePollInterval(ch));
  }
  ch->transaction.replyMatched = 0;
}

}  // namespace

void Cpu(ChannelState* ch) {
  WriteTrace("-> Cpu");
  ReceivePackets(ch, DispatchReply);
  // The answers go out before the scheduler is re-armed, so that a request a
  // completion function enters counts as work pending; a completion function
  // that closed the channel has stopped its timers and may have taken its
  // block back.
  const AnswerNote note = ch->settings.answerOnReply != 0 ? ReportReadAnswered : nullptr;
  if (DeliverAnswers(ch, note) == AfterDelivery::kChannelOpen) RearmScheduler(ch);
  WriteTrace("<- Cpu");
}

void ReceiveNotification(int16_t channel) {
  ChannelState* ch = ChannelOf(channel);
  if (ch != nullptr) Cpu(ch);
}
