// Opening, starting and closing a channel (commands 1, 2 and 12).
#pragma once

#include "records/channel_state.h"
#include "records/host/host_records.h"

// The receive mode the port library is given with the receive notification
// at open and without it at close.
constexpr int32_t kPortReceiveMode = 1;

void OpenChannel(DCB* request);
void InitChannel(DCB* request, ChannelState* ch);
void CloseChannel(DCB* request, ChannelState* ch);
