// The request scheduler: one request on the bus per channel.
#pragma once

#include <cstdint>

#include "channel/channel_state.h"

void RequestTimer(int16_t channel);

// True when the request is still in the channel's pending queue. A request
// that has left it (answered, withdrawn or given back) belongs to the host
// again and must not be read or changed.
bool RequestQueued(ChannelState* ch, const DCB* request);
