// The 16-bit bus address word: node in bits 0-6, network in bits 7-14, the
// address flag in bit 15. Travels little-endian.
#pragma once

#include <cstdint>

inline uint16_t AddressWord(uint8_t network, uint8_t node, bool flag) {
  return static_cast<uint16_t>((node & 0x7F) | (network << 7) | (flag ? 0x8000 : 0));
}

inline uint16_t ReadAddressWord(const uint8_t* at) {
  return static_cast<uint16_t>(at[0] | (at[1] << 8));
}
inline uint8_t AddressNode(uint16_t word) { return word & 0x7F; }
inline uint8_t AddressNetwork(uint16_t word) { return (word >> 7) & 0xFF; }
inline bool AddressFlag(uint16_t word) { return (word & 0x8000) != 0; }
