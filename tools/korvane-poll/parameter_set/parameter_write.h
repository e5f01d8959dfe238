// What restore writes to bring a parameter from the record the unit holds to
// the one a parameter set wants. A write goes through the driver's write
// conversion, which builds the record from the unit's own with the value
// put in: only the value part of a record can be set (the text, the value
// field, the on/off bit, the date or the time of day), never the attribute
// byte that says how the value field is encoded, and nothing of the data
// types without a conversion.
#pragma once

#include <korvane_decode/frame.h>

#include <cstdint>
#include <string>

#include "points/values.h"

namespace poll {

struct PlannedWrite {
  enum class Action {
    Same,        // the records are equal
    Write,       // the value part differs: write type/value
    Skip,        // only bytes that no write sets differ
    Unwritable,  // the value differs, but no write can set it
  };
  Action action = Action::Same;
  ValueType type;
  std::string value;   // for EncodeValue
  std::string reason;  // Skip and Unwritable
};

PlannedWrite PlanWrite(uint8_t dataType, uint8_t textFormat, const korvane_decode::Bytes& current,
                       const korvane_decode::Bytes& wanted);

// True when the value parts of the two records are equal: what a write has
// to achieve.
bool SameValue(uint8_t dataType, uint8_t textFormat, const korvane_decode::Bytes& a,
               const korvane_decode::Bytes& b);

// The number to write as real for a fixed-point field to get exactly this
// raw value: the driver takes the nearest step of 3.13 hundredths, so the
// step itself is written.
std::string FixedPointWriteText(int16_t raw);

}  // namespace poll
