#include "korvane_bus/framing.h"

namespace korvane_bus {

uint8_t XorChecksum(std::span<const uint8_t> bytes) {
  uint8_t sum = 0;
  for (uint8_t b : bytes) sum ^= b;
  return sum;
}

Bytes FrameBody(std::span<const uint8_t> body) {
  Bytes out;
  out.reserve(body.size() * 2 + 4);  // every byte doubled at worst: one allocation
  out.push_back(kDle);
  out.push_back(kStartCode);
  for (uint8_t b : body) {
    out.push_back(b);
    if (b == kDle) out.push_back(kDle);
  }
  out.push_back(kDle);
  out.push_back(kEndCode);
  return out;
}

Bytes FramePacket(std::span<const uint8_t> packet) {
  Bytes body(packet.begin(), packet.end());
  body.push_back(XorChecksum(packet));
  return FrameBody(body);
}

}  // namespace korvane_bus
