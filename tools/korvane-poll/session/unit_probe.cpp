#include "session/unit_probe.h"

#include <cstdlib>

namespace poll {
namespace {

constexpr uint8_t kFirstSequence = 17;
constexpr uint8_t kReadMode = 1;
constexpr uint8_t kFirstPacket = 0x80;
constexpr uint8_t kWholeBlock = 0xFF;
constexpr uint8_t kGUnitBlockIndex = 1;
constexpr uint16_t kAddressFlag = 0x8000;

void PutAddress(korvane_bus::Bytes& out, const BusAddress& a, bool flag) {
  const auto word =
      static_cast<uint16_t>((a.node & 0x7F) | (a.network << 7) | (flag ? kAddressFlag : 0));
  out.push_back(static_cast<uint8_t>(word & 0xFF));
  out.push_back(static_cast<uint8_t>(word >> 8));
}

bool ParsePart(const std::string& text, unsigned long max, uint8_t* out) {
  if (text.empty() || text.size() > 3) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  const unsigned long n = std::strtoul(text.c_str(), nullptr, 10);
  if (n > max) return false;
  *out = static_cast<uint8_t>(n);
  return true;
}

bool Same(const korvane_decode::Address& a, const BusAddress& b) {
  return a.network == b.network && a.node == b.node;
}

}  // namespace

bool ParseBusAddress(const std::string& text, BusAddress* out) {
  std::string t = text;
  out->g = !t.empty() && (t.back() == 'g' || t.back() == 'G');
  if (out->g) t.pop_back();
  const size_t colon = t.find(':');
  return colon != std::string::npos && ParsePart(t.substr(0, colon), 255, &out->network) &&
         ParsePart(t.substr(colon + 1), 127, &out->node);
}

uint8_t NextSequence(uint8_t sequence) {
  const auto next = static_cast<uint8_t>(sequence + 1);
  return next < kFirstSequence ? kFirstSequence : next;
}

korvane_bus::Bytes UnitBlockRead(uint8_t sequence, const BusAddress& unit, const BusAddress& own) {
  korvane_bus::Bytes packet{korvane_bus::kDataPacketType, sequence, korvane_bus::kLengthBase,
                            unit.g ? korvane_bus::kVariantG : korvane_bus::kVariantPlain, 0};
  PutAddress(packet, unit, true);
  PutAddress(packet, own, false);
  packet.insert(packet.end(), {0, kReadMode, korvane_bus::command::kReadUnitBlock, kFirstPacket,
                               unit.g ? kGUnitBlockIndex : kWholeBlock, kWholeBlock, kWholeBlock});
  return korvane_bus::FramePacket(packet);
}

void ProbeReply::Feed(std::span<const uint8_t> bytes, korvane_bus::Bytes* acks) {
  for (const auto& piece : cutter_.Feed(bytes)) {
    const korvane_decode::Frame f = korvane_decode::DecodeFrame(piece);
    if (!f.IsPacket() || !Same(f.destination, own_)) continue;
    const uint8_t ack[] = {korvane_bus::kLinkAckType, f.sequence};
    const korvane_bus::Bytes frame = korvane_bus::FramePacket(ack);
    acks->insert(acks->end(), frame.begin(), frame.end());
    const uint8_t variant = unit_.g ? korvane_bus::kVariantG : korvane_bus::kVariantPlain;
    if (f.IsReply() && f.command == korvane_bus::command::kReadUnitBlock && Same(f.source, unit_) &&
        f.variant == variant) {
      answered_ = true;
    }
  }
}

}  // namespace poll
