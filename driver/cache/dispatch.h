// Reply dispatch of received data packets.
#pragma once

#include <cstdint>

#include "channel/channel_state.h"

// The frame, undoubled, lies at the start of rxBuffer; length is its length
// including both markers (more than 18).
void DispatchReply(ChannelState* ch, int length);
