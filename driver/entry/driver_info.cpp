// The constant driver information block handed out by command 16. Some of
// its words steer the driver itself: the channel block size, the timing
// constants and hostPolls.
#include "diag/statistics.h"
#include "entry/driver_entry.h"

const DriverInfo driverInfo = {
    2,                   // read by the host only
    kChannelBlockSize,   // channelBlockSize
    0,                   // read by the host only
    sizeof(UnitRecord),  // unitRecordSize
    0,                   // read by the host only
    75,                  // read by the host only
    16,                  // read by the host only
    0,                   // writeKeepsResult
    2,                   // retryCount
    250,                 // pollInterval, ms
    5000,                // replyTimeout, ms
    100,                 // hostPolls: reception runs on command 8 only
    30000,               // read by the host only
    "Korvane QTR/Virdal driver, Version 2.06",
    "Korvane",
    0,  // reserved
    {kStatisticNameTexts[0],  kStatisticNameTexts[1],  kStatisticNameTexts[2],
     kStatisticNameTexts[3],  kStatisticNameTexts[4],  kStatisticNameTexts[5],
     kStatisticNameTexts[6],  kStatisticNameTexts[7],  kStatisticNameTexts[8],
     kStatisticNameTexts[9],  kStatisticNameTexts[10], kStatisticNameTexts[11],
     kStatisticNameTexts[12], kStatisticNameTexts[13], kStatisticNameTexts[14],
     kStatisticNameTexts[15], kStatisticNameTexts[16], kStatisticNameTexts[17],
     kStatisticNameTexts[18], kStatisticNameTexts[19]},
};
