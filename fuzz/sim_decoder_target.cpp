// Arbitrary bytes, in a handful of chunks, into the controller simulator's
// frame decoder, and every good body through its packet parser; a parsed
// packet is encoded again and must decode to the same body.
//
// Input: byte 0 the chunk size less one (1..256 bytes a chunk), the rest the
// bytes on the line.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <stdexcept>
#include <variant>

#include "korvane_sim/frame_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t chunk = 1 + static_cast<size_t>(data[0]);
  korvane_sim::FrameDecoder decoder;
  std::span<const uint8_t> line(data + 1, size - 1);
  for (size_t at = 0; at < line.size(); at += chunk) {
    for (const auto& frame : decoder.Feed(line.subspan(at, std::min(chunk, line.size() - at)))) {
      if (frame.status != korvane_sim::ReceivedFrame::Status::Good) continue;
      const korvane_sim::ParsedBody parsed = korvane_sim::ParseBody(frame.body);
      const auto* packet = std::get_if<korvane_sim::Packet>(&parsed);
      if (packet == nullptr) continue;
      korvane_sim::Bytes again;
      try {
        again = korvane_sim::EncodeFrame(*packet);
      } catch (const std::length_error&) {
        continue;  // more data than one packet carries
      }
      korvane_sim::FrameDecoder check;
      const auto frames = check.Feed(again);
      if (frames.size() != 1 || frames[0].body != frame.body) {
        std::fprintf(stderr, "a parsed packet does not encode to the body it came from\n");
        std::abort();
      }
    }
  }
  return 0;
}
