// Opening, starting and closing a channel (commands 1, 2 and 12).
#pragma once

#include "channel/channel_state.h"
#include "records.h"

void OpenChannel(DCB* request);
void InitChannel(DCB* request, ChannelState* ch);
void CloseChannel(DCB* request, ChannelState* ch);
