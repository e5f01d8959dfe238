// The commands on a channel's units and requests: 3, 4/20, 5/21, 7, 10, 11
// and 17.
#pragma once

#include "records/channel_state.h"
#include "records/host/host_records.h"

void InitUnit(DCB* request, ChannelState* ch);
void ReadDCB(DCB* request, ChannelState* ch);
void WriteDCB(DCB* request, ChannelState* ch);
void StatusUnit(DCB* request, ChannelState* ch);
void CancelDCB(DCB* request, ChannelState* ch);
void StopUnit(DCB* request, ChannelState* ch);         // command 10
void ReleaseRequests(DCB* request, ChannelState* ch);  // command 11
