#include "korvane_sim/point_ref.h"

#include <charconv>

namespace korvane_sim {

std::optional<PointRef> ParsePointRef(std::string_view text) {
  unsigned parts[3] = {};
  for (int i = 0; i < 3; ++i) {
    const size_t dot = i < 2 ? text.find('.') : text.size();
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view part = text.substr(0, dot);
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), parts[i]);
    if (part.empty() || ec != std::errc() || end != part.data() + part.size() || parts[i] > 255) {
      return std::nullopt;
    }
    text.remove_prefix(i < 2 ? dot + 1 : dot);
  }
  return PointRef{static_cast<uint8_t>(parts[0]), static_cast<uint8_t>(parts[1]),
                  static_cast<uint8_t>(parts[2])};
}

std::string ToString(PointRef p) {
  return std::to_string(p.index) + "." + std::to_string(p.group) + "." + std::to_string(p.subIndex);
}

}  // namespace korvane_sim
