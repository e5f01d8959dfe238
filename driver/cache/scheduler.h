// The request scheduler: one request on the bus per channel.
#pragma once

#include <cstdint>

void RequestTimer(int16_t channel);
