// Alarm events and the undefined-point report; steps of reply dispatch.
#pragma once

#include "channel/channel_state.h"

// The alarm event of a complete message in replyData; frame and length are
// those of the received packet (for the debug output).
void HandleAlarmEvent(ChannelState* ch, const uint8_t* frame, int length);
void ReportUndefinedPoint(ChannelState* ch);

// The point text of an element for the undefined-point report ("/AB01.2" or
// "/[7]05.0") appended to text within size bytes.
void AppendPointText(char* text, int size, const CacheElement* element);
