// Point texts. A point is written the way the driver writes it, or by its
// numbers:
//   AB1.2      prefix of the index, group counted from 1, sub-index
//   [12]01.2   index in brackets, group counted from 1, sub-index
//   12/0.2     INDEX/GROUP.SUB with the group counted from 0
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "points/unit_types.h"

namespace poll {

struct Point {
  uint8_t index = 0;
  uint8_t group = 0;  // counted from 0, as on the bus
  uint8_t subIndex = 0;
  bool operator==(const Point&) const = default;
};

// Parses a point text; types may be null when no database was read (then
// only the bracket and number forms are understood).
std::optional<Point> ParsePoint(const std::string& text, const UnitTypes* types,
                                std::string* error);

// The point as the driver writes it in its texts: with the prefix when the
// index has one, else in the bracket form. Where the prefix text would read
// back as another index (two indexes sharing a prefix), the bracket form.
std::string FormatPoint(const Point& point, const UnitTypes* types);

// The point flags of the request block.
constexpr uint8_t kFlagWholeBlock = 1;
constexpr uint8_t kFlagScanList = 2;
constexpr uint8_t kFlagPeriodicRefresh = 4;
// Letters b (whole block), s (scan list), r (periodic refresh), in any order.
std::optional<uint8_t> ParseFlags(const std::string& letters, std::string* error);
std::string FormatFlags(uint8_t flags);

}  // namespace poll
