// The statistics names and command 14.
#pragma once

#include "records/channel_state.h"

// The counters' names in counter order, as the driver information block
// lists them; four counters are not in use.
inline constexpr const char* kStatisticNameTexts[kStatisticCount] = {
    "DCB Requests",
    "Inbuffer max",
    "Unrequested packets",
    "Packets received",
    "Cache hits",
    "Cache hit rate (%)",
    "Sent KorVane packets",
    "Resent packets",
    "Cache alloc's",
    "Cache elements",
    "Trashed elements",
    "Outstanding DCB's",
    "Max outst. DCB's",
    "Phys. read time (ms)",
    "ScanList reads",
    "Alarm Events",
    "n/a",
    "n/a",
    "n/a",
    "n/a",
};

void CopyStatistics(DCB* request, ChannelState* ch);
