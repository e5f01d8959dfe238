// An alarm event as the poller shows it: one record per point the event
// names, with the unit written as everywhere else ("3:17"), the point text
// and the new value the event carries, taken from the event's message as it
// came from the bus.
#pragma once

#include <korvane_decode/frame.h>
#include <korvane_decode/parameters.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace poll {

struct AlarmLine {
  std::string unit;   // "3:17"
  std::string point;  // "SP1.1", or "[12]01.4" without a prefix
  std::string kind;   // "value change", "on command", or "kind N"
  std::string at;     // the event's time, UTC
  std::string value;  // the value the record carries; "" when it holds none
};

// The lines of an event's message; none when it is no alarm event.
std::vector<AlarmLine> AlarmLines(const korvane_decode::Frame& event,
                                  const korvane_decode::ParameterTable* table);

}  // namespace poll
