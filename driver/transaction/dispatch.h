// Reply dispatch of received data packets and its steps, alarm events and
// the undefined-point report. Internal to the transaction layer.
#pragma once

#include <cstdint>

#include "link/link.h"
#include "records/channel_state.h"

// A good data packet as the link parsed it.
void DispatchReply(ChannelState* ch, const ReceivedPacket& packet);

// The alarm event of a complete message in replyData; packet is the one that
// completed it (for the debug output).
void HandleAlarmEvent(ChannelState* ch, const ReceivedPacket& packet);
void ReportUndefinedPoint(ChannelState* ch);

// The point text of an element for the undefined-point report ("/AB01.2" or
// "/[7]05.0") appended to text within size bytes.
void AppendPointText(char* text, int size, const CacheElement* element);
