// Text forms of frames for the simulator's log.
#pragma once

#include <chrono>
#include <string>

#include "korvane_sim/frame_codec.h"
#include "korvane_sim/packet.h"

namespace korvane_sim {

// "read one", "scan list", "scan-list delete", ... or "command 0x.."
std::string CommandName(const Packet& packet);
// "seq 17 var 41 to 1:5* from 0:10 ref 0 mode 1 cmd 6B read one cont 80
//  index 12 group 0 sub 3 data 2" ('*': address flag set)
std::string DescribePacket(const Packet& packet);
// A received frame, whatever its state.
std::string DescribeFrame(const ReceivedFrame& frame);
// "     12.345 in  10 1F ... | description"
std::string LogLine(std::chrono::microseconds at, bool outgoing, std::span<const uint8_t> raw,
                    const std::string& description);

}  // namespace korvane_sim
