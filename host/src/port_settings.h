// Small parsing helpers shared by the kinds of port.
#pragma once

#include <cstdint>
#include <string>

namespace hostcomm {

std::string UpperCase(std::string text);
// A decimal number within [low, high], nothing else in the text.
bool ParseNumber(const std::string& text, uint32_t low, uint32_t high, uint32_t* value);

}  // namespace hostcomm
