// What the gateway knows of a tag's value: the last value read, the result
// of the last read, and the quality that follows from both and the time.
#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "tags/tag.h"

namespace gateway {

using Json = nlohmann::ordered_json;
using WallTime = std::chrono::system_clock::time_point;
using Steady = std::chrono::steady_clock::time_point;

struct Reading {
  Json value;  // engineering value (scaled); null while none came
  int32_t result = 0;
  std::string meaning;
  bool answered = false;  // a read has come back, well or not
  bool unitDown = false;  // the unit does not respond, or the port is down
  WallTime time{};        // of the last value
  Steady at{};            // the same, for ages
};

enum class Quality { Good, Stale, Bad };

// good: answered and younger than twice the interval; bad: the last read
// failed; stale: older, its unit not responding, its port down, or none yet.
Quality QualityOf(const Tag& tag, const Reading& reading, Steady now);
const char* QualityName(Quality q);
// Results that say the line or the unit is away rather than the read wrong.
bool IsAbsence(int32_t result);

// The engineering value of a read value: numbers scaled, texts as they are.
Json EngineeringValue(const Tag& tag, const poll::Value& value);
// "2027-01-05T06:00:00.123Z"
std::string TimeText(WallTime t);

}  // namespace gateway
