// The process-wide table of open channels: one slot per channel number, null
// for a closed channel.
#include "records/channel_state.h"

ChannelState* channelTable[kChannelSlots];

ChannelState* ChannelOf(int16_t slot) {
  if (slot < 0 || slot >= kChannelSlots) return nullptr;
  return channelTable[slot];
}
