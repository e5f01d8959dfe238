// The outstanding request of a channel: the scheduler that sends it, the
// response time-out that resends or gives it up, reception that matches the
// reply to it, and the re-arm of the scheduler after a reply.
#pragma once

#include <cstdint>

#include "records/channel_state.h"

// The scheduler's timer function: sends one request, or re-arms itself.
void RequestTimer(int16_t channel);
// The response time-out timer function.
void TimeOut(int16_t channel);

// Reception: command 8 and the receive notification.
void Cpu(ChannelState* ch);
void ReceiveNotification(int16_t channel);

// The write in flight (currentWrite) taken off element and freed: its request
// (null for a cancelled write), currentWrite then empty. Null, changing
// nothing, when no element is given or the write in flight is not one of its.
DCB* TakeCurrentWrite(CacheElement* element, ChannelState* ch);
// The cache timer frees element: the outstanding request lets go of it
// (awaitingReply, the write in flight, scan-list slots); what it loses with
// it counts as trashed. The cache timer's ElementGoing.
void LetGoOfElement(ChannelState* ch, const CacheElement* element);
// The channel closes and its cache is freed: no request is outstanding.
void DropOutstanding(ChannelState* ch);

// The scheduler's base interval: the channel's PollInterval (250 ms, the
// information block's pollInterval, unless the configuration sets it).
int32_t PollInterval(const ChannelState* ch);
// The scheduler's interval after a reply while no work is pending: the poll
// interval times IdleSlowDown, kept within a timer's range.
int32_t IdlePollInterval(const ChannelState* ch);
// After a run that found nothing to send: the poll interval, at least 10 ms.
int32_t LookAgainInterval(const ChannelState* ch);
