// The driver's debug texts (command 15) as the poller shows them: a UTC time
// stamp, the direction of the bytes and the data in hex.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "output/output.h"

namespace poll {

enum class Direction { Out, In, None };

// Sent packets ("Write request to", "Driver request to") go out; received
// ones ("Packet from korvane", "Read error", alarm events) come in; the cache
// texts and the undefined-point report carry no bus direction of their own.
Direction DirectionOf(const std::string& text);
const char* DirectionName(Direction d);

std::string HexBytes(const std::vector<uint8_t>& data);

// decoded: the frame decoder's description of the data, when they are a
// frame: "TIME DIR TEXT | HEX | DECODED", and "decoded" in the record.
std::string DebugTextLine(const std::string& time, const std::string& text,
                          const std::vector<uint8_t>& data, const std::string& decoded = "");
Json DebugRecord(const std::string& time, const std::string& text, const std::vector<uint8_t>& data,
                 const std::string& decoded = "");

// The unit an alarm-event text names ("003:017"), when the text is one.
std::optional<std::string> AlarmEventUnit(const std::string& text);

}  // namespace poll
