// The response time-out: resends the outstanding request up to the retry
// limit (whatever else the link wrote since, such as an alarm
// acknowledgement, the request is what goes out again), then gives it up and
// lets the scheduler go on.
#include "cache/cache.h"
#include "diag/trace.h"
#include "link/link.h"
#include "platform/host_services.h"
#include "transaction/transaction.h"

void TimeOut(int16_t channel) {
  ChannelState* ch = ChannelOf(channel);
  if (ch == nullptr) return;
  WriteTrace("-> TimeOut");
  ch->diag.lastError = 0;
  CacheElement* element = ch->transaction.awaitingReply;
  if (element == nullptr) {
    TimerStart(ch->resources.requestTimer, PollInterval(ch));
    WriteTrace("<- TimeOut");
    return;
  }

  int32_t result;
  if (element->retries < static_cast<int16_t>(driverInfo.retryCount)) {
    element->retries += 1;
    result = ResendPacket(ch);
    if (result == kResultOk) {
      AddToStat(ch, kStatSentPackets, 1);
      AddToStat(ch, kStatResentPackets, 1);
      TimerStart(ch->resources.timeOutTimer, driverInfo.replyTimeout);
      WriteTrace("<- TimeOut");
      return;
    }
  } else {
    result = kResultNoReply;
    ch->diag.lastError = result;
  }

  DCB* request;
  if (ch->transaction.currentWrite != nullptr) {
    // The request carried a write: that write fails, the value stays.
    request = TakeCurrentWrite(element, ch);
  } else {
    request = element->waitingDcb;
    if (ch->transaction.scanCount != 0) {
      const int count = ScanSlotsInUse(ch->transaction);
      for (int i = 0; i < count; ++i) {
        if (ch->transaction.scanList[i] != nullptr) MarkFailed(ch->transaction.scanList[i]);
      }
      ch->transaction.scanCount = 0;
    } else {
      MarkFailed(element);
    }
  }
  ch->transaction.awaitingReply = nullptr;

  if (request != nullptr) SetWaiting(ch, element, nullptr);
  TimerStart(ch->resources.requestTimer, PollInterval(ch));
  // Every way out of the pending queue empties the element's reference to a
  // request, but a request that the host's queue did not take when it was
  // entered (its block held in another queue) is still the element's waiting
  // one: not the driver's to answer, nor to read.
  if (request != nullptr && RequestQueued(ch, request)) {
    if (IsUnitRequest(request)) {
      if (UnitRecord* unit = UnitEntry(ch, request->unit)) {
        unit->responding = 0;
      }
      result = kResultUnitOffLine;
    }
    AnswerQueued(ch, request, result);
  }
  DeliverAnswers(ch);
  WriteTrace("<- TimeOut");
}
