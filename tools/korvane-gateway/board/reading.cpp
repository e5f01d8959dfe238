#include "board/reading.h"

#include <cmath>

#include "output/utc_time.h"

namespace gateway {

bool IsAbsence(int32_t result) { return result == 20 || result == 21 || result == 23; }

Quality QualityOf(const Tag& tag, const Reading& reading, Steady now) {
  if (!reading.answered || reading.unitDown) return Quality::Stale;
  if (reading.result != 0) return IsAbsence(reading.result) ? Quality::Stale : Quality::Bad;
  if (reading.value.is_null()) return Quality::Stale;
  const double age = std::chrono::duration<double>(now - reading.at).count();
  return age > 2 * tag.intervalSeconds ? Quality::Stale : Quality::Good;
}

const char* QualityName(Quality q) {
  switch (q) {
    case Quality::Good:
      return "good";
    case Quality::Stale:
      return "stale";
    case Quality::Bad:
      return "bad";
  }
  return "bad";
}

Json EngineeringValue(const Tag& tag, const poll::Value& value) {
  const bool plain = tag.scale == 1 && tag.offset == 0;
  if (const auto* i = std::get_if<int64_t>(&value)) {
    if (plain) return *i;
    return static_cast<double>(*i) * tag.scale + tag.offset;
  }
  if (const auto* d = std::get_if<double>(&value)) {
    const double v = plain ? *d : *d * tag.scale + tag.offset;
    return std::isfinite(v) ? Json(v) : Json();
  }
  return std::get<std::string>(value);
}

std::string TimeText(WallTime t) { return poll::FormatUtc(t); }

}  // namespace gateway
