// The commands that the entry carries out itself.
#pragma once

#include "records/channel_state.h"
#include "records/host/host_records.h"

void HandOver(DCB* request);                          // 0
void PointSizeQuery(DCB* request);                    // 9
void SetDebugOutput(DCB* request, ChannelState* ch);  // 15
void HandOutDriverInfo(DCB* request);                 // 16
void BoardMessage(DCB* request);                      // 18
void ReleasePortLibrary(DCB* request);                // 22

// The data area of a request, when it holds at least size bytes; null
// otherwise. The host's length is believed, never exceeded.
uint8_t* DataArea(DCB* request, uint16_t size);
