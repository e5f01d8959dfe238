// Bus addresses: an 8-bit network and a 7-bit node, written "network:node".
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvane_sim {

struct Address {
  uint8_t network = 0;
  uint8_t node = 0;  // 0..127
  auto operator<=>(const Address&) const = default;
};

// A unit's address as configured: "1:5", or "1:5g" / "1:5 G" for a unit that
// expects the variant byte 0xFD in requests.
struct UnitAddress {
  Address address;
  bool gMark = false;
};

// Strict forms: two decimal numbers, network 0..255, node 0..127.
std::optional<Address> ParseAddress(std::string_view text);
std::optional<UnitAddress> ParseUnitAddress(std::string_view text);
std::string ToString(Address address);
std::string ToString(const UnitAddress& unit);

// The 16-bit address word of a packet: node in bits 0-6, network in bits 7-14,
// the address flag in bit 15.
uint16_t AddressWord(Address address, bool flag);
Address AddressFromWord(uint16_t word);
bool FlagFromWord(uint16_t word);

}  // namespace korvane_sim
