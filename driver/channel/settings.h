// The [KORVANE] settings of a channel, read at every open.
#pragma once

#include <cstdint>

#include "records/channel_state.h"

extern const char kSettingsSection[];  // "KORVANE"

// Reads TraceToLogFile into the process-wide trace flag.
void ReadTraceSetting();

// Reads the channel's settings, CacheLiveTime to LocalPort, then PollInterval
// and AnswerOnReply, then DHCaddress, and derives the stored values.
void ReadChannelSettings(ChannelState* ch);

// The driver's own bus address from a text of the form "%u:%u", each number
// cut to its low 8 bits. False (and 0:10 stored) when the text does not give
// two numbers.
bool ParseBusAddress(const char* text, uint8_t* network, uint8_t* node);
