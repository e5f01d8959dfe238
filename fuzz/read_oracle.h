// What a read answers, worked out from the unit's raw record alone: the
// sequence target compares every read that the driver answers on a clean bus
// with this, computed from the simulator's record of the point.
#pragma once

#include <cstdint>
#include <optional>

#include "fuzz_bus.h"

namespace fuzz {

struct ReadOutcome {
  // False: no record answers such a read (a data area too small for the
  // value type, a text format without a text): it waits for ever.
  bool delivered = false;
  Bytes data;  // the request's whole data area afterwards (it starts zeroed)
};

// A read of value type valueType into a data area of dataLength bytes, of a
// parameter of this data type and text format whose raw record is record.
// Nothing when the outcome is not fixed by the record alone (data types
// 10-15, whose bytes depend on how the element was cached).
std::optional<ReadOutcome> ExpectedRead(uint8_t dataType, uint8_t textFormat, const Bytes& record,
                                        uint8_t valueType, uint16_t dataLength);

}  // namespace fuzz
