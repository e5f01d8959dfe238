// Byte strings as hex text, the one form that the simulator, the tools, the
// tests and the fuzz targets print and read: "10 1F 06".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvane_hex {

using Bytes = std::vector<uint8_t>;

// Upper-case pairs separated by one blank; "" for no bytes.
std::string Hex(std::span<const uint8_t> bytes);

// What a text may hold besides the hex digits of its pairs.
enum class HexSyntax {
  // Pairs of two digits, separated by blanks or tabs: the frames that a user
  // types or pastes (korvane-decode, the poller's raw records).
  kSeparatedPairs,
  // Blanks, tabs and commas between pairs and a "0x" before each pair; pairs
  // may also follow each other directly: the simulator's configuration.
  kListed,
  // Every hex digit, taken in pairs; anything else is skipped, and so is a
  // last lone digit: the tests' byte strings, spaced for reading.
  kDigitsOnly,
};

// The bytes of text; nothing when it breaks the syntax's rules (an odd count
// of digits, a character that is neither a digit nor allowed).
std::optional<Bytes> ParseHex(std::string_view text, HexSyntax syntax);

}  // namespace korvane_hex
