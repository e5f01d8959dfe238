// Opening, starting and closing a channel (commands 1, 2 and 12).
#pragma once

#include "records/channel_state.h"
#include "records/host/host_records.h"

void OpenChannel(DCB* request);
void InitChannel(DCB* request, ChannelState* ch);
void CloseChannel(DCB* request, ChannelState* ch);
