// The trace log and the debug output to the host.
#pragma once

#include <cstdint>

#include "records/channel_state.h"

extern uint16_t traceToLog;

// Appends "yy.mm.dd hh:mm:ss text" to the trace log.
void WriteTraceLine(const char* text);
// The same when traceToLog is set: every entry traces its way in and out, so
// the test of the switch is made where the call is.
inline void WriteTrace(const char* text) {
  if (traceToLog != 0) WriteTraceLine(text);
}

// Calls the channel's debug hook, when it has one. No mode filtering here.
void SendDebugText(ChannelState* ch, const char* text, const void* data, uint16_t length);

// "Write request to" the outstanding request's unit, with the request as
// txBuffer holds it.
void ReportWriteRequest(ChannelState* ch);
// The same text with another frame written (one that awaits no reply).
void ReportWriteFrame(ChannelState* ch, const uint8_t* data, uint16_t length);
void ReportPacket(ChannelState* ch, bool outgoing, const uint8_t* data, uint16_t length);
