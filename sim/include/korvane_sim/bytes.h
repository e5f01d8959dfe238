// Byte strings as the simulator moves them, and their hex text form.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korvane_hex/hex.h"

namespace korvane_sim {

using Bytes = std::vector<uint8_t>;

// "10 1F 06": upper-case pairs separated by one blank.
inline std::string ToHex(std::span<const uint8_t> bytes) { return korvane_hex::Hex(bytes); }

// Reads hex pairs; blanks, commas and a leading "0x" per pair are allowed
// between pairs. Nullopt for any other character or an odd digit count.
inline std::optional<Bytes> ParseHex(std::string_view text) {
  return korvane_hex::ParseHex(text, korvane_hex::HexSyntax::kListed);
}

}  // namespace korvane_sim
