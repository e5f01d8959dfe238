// The frames of a capture of any link type read here: USER0 records are
// frames already; the packets of a TCP link go through the TCP stage
// (tcp_streams.h) and the frame cutting of each direction's stream.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "korvane_decode/pcap.h"

namespace korvane_decode {

struct CaptureOptions {
  // The TCP port of the units' side; without it every TCP connection of the
  // capture is read.
  std::optional<uint16_t> tcpPort;
};

// Nothing, with a one-line reason, for a link type not read here or a TCP
// capture without one segment of the link.
std::optional<std::vector<CapturedFrame>> FramesOfCapture(const CaptureRecords& records,
                                                          const CaptureOptions& options,
                                                          std::string* error);

// True when the bytes start like a pcapng file.
bool LooksLikePcapng(std::span<const uint8_t> head);

}  // namespace korvane_decode
