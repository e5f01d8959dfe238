// Arbitrary bytes, in a handful of chunks, into the reception of an open
// channel: frame cutting, undoubling, the checks, the acknowledgements and
// whatever reply dispatch makes of the frames that pass.
//
// Input: byte 0 holds in bits 0-2 the number of chunk-size bytes less one, in
// bit 3 whether host time passes (100 ms after each chunk and 1.1 s at the
// end: the channel's timers run between reads, the cache timer at least once), in bit 4 whether
// chunk sizes count in steps of 16 bytes (to reach a full receive buffer quickly). The chunk sizes
// follow, each 1 + the byte (times 16 with bit 4); the rest are the bytes received, in at most 8
// chunks (the last takes what is left).
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz_bus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t sizeCount = 1 + (data[0] & 7);
  const bool timed = (data[0] & 8) != 0;
  const size_t unit = (data[0] & 16) != 0 ? 16 : 1;
  if (size < 1 + sizeCount) return 0;
  const uint8_t* sizes = data + 1;
  const uint8_t* bytes = data + 1 + sizeCount;
  size_t left = size - 1 - sizeCount;
  constexpr size_t kMaxChunks = 8;

  fuzz::Bus bus;
  for (size_t turn = 0; left > 0; ++turn) {
    size_t n = std::min(left, (1 + static_cast<size_t>(sizes[turn % sizeCount])) * unit);
    if (turn + 1 == kMaxChunks) n = left;
    bus.Receive(bytes, n);
    bytes += n;
    left -= n;
    if (timed) bus.Advance(100);
  }
  bus.Receive(nullptr, 0);  // a buffer left full is discarded on this poll
  if (timed) bus.Advance(1100);
  return 0;
}
