// A tag: one point of one unit under a name of the plant's, with how its
// value is scaled, how often it is read and when a change is worth telling.
#pragma once

#include <string>

#include "points/points.h"
#include "points/values.h"

namespace gateway {

struct Tag {
  std::string name;  // letters, digits, '_', '-', '.'; a topic level in MQTT
  std::string unit;  // "1:5"
  std::string pointText;
  poll::Point point;
  std::string typeText;  // as the tag list gives it
  poll::ValueType type;
  std::string engineeringUnit;  // "°C"
  double scale = 1;             // shown = read * scale + offset
  double offset = 0;
  double deadband = 0;         // a change smaller than this is not published
  double intervalSeconds = 1;  // between two reads
  bool writable = false;
  std::string description;
  int line = 0;  // in the tag list
  size_t channel = 0;
};

// True for the types whose values are numbers (scaled, kept as a trend).
bool IsNumeric(const poll::ValueType& type);

}  // namespace gateway
