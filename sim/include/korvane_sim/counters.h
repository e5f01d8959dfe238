// What the simulator counts, per unit and for the line as a whole.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace korvane_sim {

struct UnitCounters {
  std::map<uint8_t, uint64_t> requests;  // data packets received, by command
  uint64_t linkAcksSent = 0;
  uint64_t linkAcksReceived = 0;  // the driver's acknowledgements of our packets
  uint64_t packetsSent = 0;       // data packets built (before faults)
  uint64_t replies = 0;           // messages answering a request
  uint64_t undefinedReplies = 0;  // one-byte replies: point not defined
  uint64_t writesApplied = 0;
  uint64_t unitBlockWritesUnplaced = 0;  // 0x92 whose data length fits no parameter
  uint64_t scanListDeletes = 0;
  uint64_t variantMismatches = 0;  // request variant not the one this unit expects
  uint64_t malformedRequests = 0;
  uint64_t unsupportedCommands = 0;
  uint64_t alarmsSent = 0;  // events, not counting resends
  uint64_t alarmsAcknowledged = 0;
  uint64_t alarmsResent = 0;
  uint64_t alarmsGivenUp = 0;
  uint64_t alarmsSuppressed = 0;    // not sent: the unit is silent
  uint64_t alarmAcksUnmatched = 0;  // acknowledgement for no event awaiting one
  uint64_t alarmAcksMalformed = 0;
  std::map<std::string, uint64_t> faults;  // struck, by fault name
};

struct LineCounters {
  uint64_t framesIn = 0;  // complete frames received, whatever their state
  uint64_t badChecksum = 0;
  uint64_t damaged = 0;
  uint64_t tooShort = 0;
  uint64_t malformed = 0;       // good checksum, but no packet the bus knows
  uint64_t noiseBytes = 0;      // received outside any frame
  uint64_t unknownAddress = 0;  // data packets for no unit of ours
  uint64_t linkAcksUnmatched = 0;
  uint64_t framesOut = 0;  // frames handed to the line (link acks and data packets)
  uint64_t bytesOut = 0;
};

}  // namespace korvane_sim
