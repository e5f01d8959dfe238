// UTC time stamps of results and debug texts.
#pragma once

#include <chrono>
#include <string>

namespace poll {

// "2025-03-05T14:03:05.123Z"
std::string FormatUtc(std::chrono::system_clock::time_point t);

}  // namespace poll
