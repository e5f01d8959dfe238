#include "support/hex.h"

#include "korvane_hex/hex.h"

std::string Hex(const uint8_t* bytes, size_t length) {
  return korvane_hex::Hex(std::span<const uint8_t>(bytes, length));
}

std::string Hex(const std::vector<uint8_t>& bytes) { return korvane_hex::Hex(bytes); }

std::vector<uint8_t> FromHex(const std::string& text) {
  return korvane_hex::ParseHex(text, korvane_hex::HexSyntax::kDigitsOnly)
      .value_or(std::vector<uint8_t>());
}
