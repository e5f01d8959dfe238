// Text forms of frames for the simulator's log. The frames are described by
// the tools' decoder (korvane_decode), the same words as korvane-decode and
// korvane-poll's trace use; the simulator's own codec only builds and reads.
#pragma once

#include <korvane_decode/describe.h>

#include <chrono>
#include <string>

#include "korvane_sim/database.h"
#include "korvane_sim/frame_codec.h"
#include "korvane_sim/packet.h"

namespace korvane_sim {

// "read one", "scan list", "scan-list delete", ... or "command 0x.."
std::string CommandName(const Packet& packet);

// The decoder's view of the simulator's database: point texts and values.
korvane_decode::ParameterTable DecoderTable(const Database& database);

// "scan list 0:10 -> 1:1* seq 17 ..." for a packet about to be sent.
std::string DescribePacket(korvane_decode::Describer& describer, const Packet& packet);
// A received frame, whatever its state.
std::string DescribeFrame(korvane_decode::Describer& describer, const ReceivedFrame& frame);
// "     12.345 rx  10 1F ... | description": rx for bytes from the driver,
// tx for bytes to it.
std::string LogLine(std::chrono::microseconds at, bool outgoing, std::span<const uint8_t> raw,
                    const std::string& description);

}  // namespace korvane_sim
