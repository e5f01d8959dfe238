// Hex strings for byte-exact assertions: "10 1F 06 16 10 10 10 17".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

std::string Hex(const std::vector<uint8_t>& bytes);
std::string Hex(const uint8_t* bytes, size_t length);
// Parses "10 1F 06" (blanks optional between pairs).
std::vector<uint8_t> FromHex(const std::string& text);
