// The driver's entry, the channel table and the completion of requests.
#pragma once

#include <cstdint>

#include "channel/channel_state.h"
#include "entry/library_load.h"
#include "records.h"

extern "C" void Driver(DCB* request);

extern ChannelState* channelTable[kChannelSlots];
extern const DriverInfo driverInfo;

// The channel of an open slot, or null for a slot out of range or closed.
// Timer functions and the receive notification use it so that nothing touches
// a closed channel.
ChannelState* ChannelOf(int16_t slot);

// The one way to finish a request: host result, elapsed time, busy cleared,
// completion function called.
void CompleteRequest(DCB* request);
