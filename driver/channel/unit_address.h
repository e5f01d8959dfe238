// Unit addresses as the host and the configuration write them: "network:node"
// texts and the off-line list of the ForceOffLine setting.
#pragma once

#include <cstddef>
#include <cstdint>

// Reads "%u:%u" from the start of text (at most length characters): blanks
// before a number are skipped, the colon must follow the first number
// directly, each number counts with its low 8 bits. False without two numbers.
bool ParseUnitAddress(const char* text, size_t length, uint8_t* network, uint8_t* node);

// True when an entry of the comma-separated list (at most size characters)
// covers the address network * 256 + node. An entry is "%u:%u-%u:%u", a range
// with both ends included, or "%u:%u".
bool OffLineCovers(const char* list, size_t size, uint16_t address);
