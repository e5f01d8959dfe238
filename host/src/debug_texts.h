// The debug-output function handed to the driver with command 15. Its calls
// carry no channel, so the texts of all channels are collected in one place.
#pragma once

#include <cstdint>
#include <vector>

#include "hostcomm/host.h"

namespace hostcomm {

void CollectDebugText(const char* text, const void* data, uint16_t length);
std::vector<Channel::DebugText> TakeDebugTexts();

}  // namespace hostcomm
