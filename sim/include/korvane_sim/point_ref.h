// A parameter of a unit as the bus names it: index, group (counted from 0)
// and sub-index (255: the whole block of the index).
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvane_sim {

inline constexpr uint8_t kWholeBlock = 0xFF;

struct PointRef {
  uint8_t index = 0;
  uint8_t group = 0;
  uint8_t subIndex = 0;
  auto operator<=>(const PointRef&) const = default;
};

// "12.0.3" (decimal index.group.sub).
std::optional<PointRef> ParsePointRef(std::string_view text);
std::string ToString(PointRef point);

}  // namespace korvane_sim
