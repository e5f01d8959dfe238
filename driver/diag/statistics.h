// The statistics names and command 14.
#pragma once

#include "channel/channel_state.h"

extern const char* const statisticNames[kStatisticCount];
void CopyStatistics(DCB* request, ChannelState* ch);
