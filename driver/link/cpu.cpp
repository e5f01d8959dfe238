// Reception: command 8 and the port's receive notification both come here.
#include <cstring>

#include "diag/trace.h"
#include "entry/driver_entry.h"
#include "entry/host_services.h"
#include "link/frame_extraction.h"
#include "link/link.h"
#include "platform/hostcomm.h"

namespace {

constexpr int32_t kAlarmFollowUpDelay = 50;

void ReadPort(ChannelState* ch) {
  if (ch->rxCount >= kRxBufferSize) {
    // Still full from the last call: 4096 bytes without a complete frame.
    ch->rxCount = 0;
    ch->lastError = kResultBufferFull;
  }
  const uint16_t room = static_cast<uint16_t>(kRxBufferSize - ch->rxCount);
  uint16_t count = room;
  const int16_t status = PortRead(ch->portHandle, ch->rxBuffer + ch->rxCount, &count);
  if (status != 0) {
    ch->rxCount = 0;
    ch->lastError = status;
    return;
  }
  if (count == 0) return;
  if (count > room) count = room;  // never believe more than was offered
  ch->rxCount = static_cast<uint16_t>(ch->rxCount + count);
  if (ch->rxCount > Stat(ch, kStatInbufferMax)) Stat(ch, kStatInbufferMax) = ch->rxCount;
}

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

// The channels whose reception is running. A completion function called from
// dispatch may send command 8 for the same channel; a nested run would cut the
// frame still being dispatched a second time and the outer run would then
// drop bytes of the next one, so it returns at once and the bytes wait for the
// next poll.
ChannelState* receiving[kChannelSlots];

bool EnterReception(ChannelState* ch) {
  ChannelState** free = nullptr;
  for (ChannelState*& slot : receiving) {
    if (slot == ch) return false;
    if (slot == nullptr && free == nullptr) free = &slot;
  }
  if (free != nullptr) *free = ch;
  return true;
}

void LeaveReception(ChannelState* ch) {
  for (ChannelState*& slot : receiving) {
    if (slot == ch) slot = nullptr;
  }
}

}  // namespace

void Cpu(ChannelState* ch) {
  WriteTrace("-> Cpu");
  if (!EnterReception(ch)) {
    WriteTrace("<- Cpu");
    return;
  }
  ReadPort(ch);
  const bool open = ExtractFrames(ch);
  LeaveReception(ch);
  if (open) RearmScheduler(ch);
  WriteTrace("<- Cpu");
}

void ReceiveNotification(int16_t channel) {
  ChannelState* ch = ChannelOf(channel);
  if (ch != nullptr) Cpu(ch);
}
