// The outstanding request of a channel: the scheduler that sends it, the
// response time-out that resends or gives it up, reception that matches the
// reply to it, and the re-arm of the scheduler after a reply.
#pragma once

#include <cstdint>

#include "channel/channel_state.h"

// The scheduler's timer function: sends one request, or re-arms itself.
void RequestTimer(int16_t channel);
// The response time-out timer function.
void TimeOut(int16_t channel);

// Reception: command 8 and the receive notification.
void Cpu(ChannelState* ch);
void ReceiveNotification(int16_t channel);

// The scheduler's interval after a reply while no work is pending:
// pollInterval times IdleSlowDown, kept within a timer's range.
int32_t IdlePollInterval(const ChannelState* ch);
