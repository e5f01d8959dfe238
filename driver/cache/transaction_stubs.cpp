// Placeholders until the bus transactions land.
#include "cache/alarm.h"
#include "cache/dispatch.h"
#include "cache/scheduler.h"
#include "link/link.h"

// Empty bodies let callers of these functions link; each returns at once and leaves its arguments
// and the channel untouched.
void RequestTimer(int16_t) {}
void DispatchReply(ChannelState*, int) {}
void HandleAlarmEvent(ChannelState*, const uint8_t*, int) {}
void ReportUndefinedPoint(ChannelState*) {}
void AppendPointText(char*, int, const CacheElement*) {}
void TimeOut(int16_t) {}
