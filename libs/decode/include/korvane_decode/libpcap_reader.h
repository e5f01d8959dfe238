// Captures read through libpcap: pcap and pcapng files of any link type,
// whole, from memory. Not in the Windows build, which has no libpcap; there
// the decoder reads classic pcap files itself (ReadPcapRecords).
#pragma once

#include <optional>
#include <span>
#include <string>

#include "korvane_decode/pcap.h"

namespace korvane_decode {

// The records and link type of a pcap or pcapng file (of its first
// interface; records of other link types are refused); nothing, with
// libpcap's reason, when it cannot read them.
std::optional<CaptureRecords> ReadCaptureRecords(std::span<const uint8_t> file, std::string* error);

}  // namespace korvane_decode
