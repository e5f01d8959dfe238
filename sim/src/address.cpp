#include "korvane_sim/address.h"

#include <charconv>

namespace korvane_sim {
namespace {

bool ParseNumber(std::string_view text, unsigned limit, unsigned& value) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value <= limit;
}

}  // namespace

std::optional<Address> ParseAddress(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  unsigned network = 0;
  unsigned node = 0;
  if (!ParseNumber(text.substr(0, colon), 255, network)) return std::nullopt;
  if (!ParseNumber(text.substr(colon + 1), 127, node)) return std::nullopt;
  return Address{static_cast<uint8_t>(network), static_cast<uint8_t>(node)};
}

std::optional<UnitAddress> ParseUnitAddress(std::string_view text) {
  UnitAddress unit;
  if (!text.empty() && (text.back() == 'g' || text.back() == 'G')) {
    unit.gMark = true;
    text.remove_suffix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  }
  const auto address = ParseAddress(text);
  if (!address) return std::nullopt;
  unit.address = *address;
  return unit;
}

std::string ToString(Address address) {
  return std::to_string(address.network) + ":" + std::to_string(address.node);
}

std::string ToString(const UnitAddress& unit) {
  return ToString(unit.address) + (unit.gMark ? "g" : "");
}

uint16_t AddressWord(Address address, bool flag) {
  return static_cast<uint16_t>((address.node & 0x7F) | (address.network << 7) |
                               (flag ? 0x8000 : 0));
}

Address AddressFromWord(uint16_t word) {
  return Address{static_cast<uint8_t>((word >> 7) & 0xFF), static_cast<uint8_t>(word & 0x7F)};
}

bool FlagFromWord(uint16_t word) { return (word & 0x8000) != 0; }

}  // namespace korvane_sim
