// What reception threw away, by reason. The host's statistics record has no
// place for these; they stay in the channel state, where a developer looking
// at a channel block (or a test) can tell a line with noise from one with a
// wrong checksum or a receive buffer that ran over.
#pragma once

#include <cstdint>

// One byte each: the channel block has six bytes left for them. A counter
// stops at 255, which reads as "that many or more".
struct LinkCounters {
  uint8_t badChecksums;        // frames neither acknowledged nor handed on
  uint8_t shortFrames;         // frames too short for a packet type and sequence
  uint8_t badFraming;          // frames dropped for an unpaired 0x10 before the end marker
  uint8_t resynchronisations;  // times bytes before a start marker were skipped
  uint8_t overflows;           // receive buffer full without a complete frame: emptied
  uint8_t readFailures;        // port reads that failed: the buffer emptied
};
static_assert(sizeof(LinkCounters) == 6);

inline void CountLink(uint8_t& counter) {
  if (counter < UINT8_MAX) ++counter;
}
