// Rules of the entry that depend on the driver information block, kept apart
// so that they can be checked against blocks other than the driver's own.
#pragma once

#include "records/host/host_records.h"

// False for a write when writeKeepsResult is 1: such a request keeps the
// result fields it came with until its handler or its completion sets them.
inline bool ClearsResultAtEntry(const DriverInfo& info, int8_t command) {
  return !(info.writeKeepsResult == 1 && command == kCmdWrite);
}

// Commands carried out at once, without a look at the request's channel.
inline bool NeedsNoChannel(int8_t command) {
  switch (command) {
    case kCmdHandOver:
    case kCmdOpenChannel:
    case kCmdPointText:
    case kCmdDriverInfo:
    case kCmdBoardMessage:
    case kCmdNothing:
    case kCmdReleasePortLibrary:
      return true;
    default:
      return false;
  }
}
