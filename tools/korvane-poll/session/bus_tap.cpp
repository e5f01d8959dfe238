#include "session/bus_tap.h"

namespace poll {
namespace {

using korvane_decode::Bytes;
using korvane_decode::Direction;
using korvane_decode::Frame;
using korvane_decode::PointId;

constexpr uint8_t kWholeBlock = 0xFF;
constexpr uint8_t kUnitBlockIndex = 128;
constexpr uint8_t kFirstPacket = 0x80;
constexpr uint8_t kPacketsToFollow = 0x7F;
// The driver gathers a message in 4096 bytes and drops a packet that would
// fill them.
constexpr size_t kMessageRoom = 4096;

}  // namespace

bool BusTap::OpenCapture(const std::string& path, std::string* error) {
  capture_ = korvane_decode::PcapWriter::Open(path, error);
  return capture_ != nullptr;
}

void BusTap::Add(bool written, std::span<const uint8_t> bytes, korvane_decode::WallTime at,
                 uint32_t clockMs) {
  const Direction d = written ? Direction::Out : Direction::In;
  now_ = clockMs;
  if (capture_) capture_->Add(d, bytes, at, clockMs);
  for (const Bytes& piece : cutters_[static_cast<int>(d)].Feed(bytes)) {
    const Frame frame = korvane_decode::DecodeFrame(piece);
    if (written) {
      Keep(frame);
    } else {
      Gather(frame);
    }
  }
}

// A reply longer than one packet is one message: its slots run on from one
// packet into the next, so it is split only when its last packet is in.
void BusTap::Gather(const Frame& f) {
  if (!f.IsPacket() || f.status != korvane_decode::FrameStatus::Good) return;
  if (lastReceived_ == f.sequence) return;  // sent again: its acknowledgement was lost
  lastReceived_ = f.sequence;
  if ((f.continuation & kFirstPacket) != 0) message_.clear();
  if (kMessageRoom - message_.size() > f.data.size()) {
    message_.insert(message_.end(), f.data.begin(), f.data.end());
  }
  if ((f.continuation & kPacketsToFollow) != 0) return;
  Frame whole = f;
  whole.data = message_;
  Keep(whole);
}

void BusTap::Finish(korvane_decode::WallTime at, uint32_t clockMs) {
  if (capture_) capture_->Finish(at, clockMs);
}

void BusTap::Store(const Frame& f, PointId point, Bytes bytes) {
  records_[Key{f.source.network, f.source.node, point.index, point.group, point.subIndex}] =
      Seen{std::move(bytes), ++order_, now_};
}

void BusTap::Keep(const Frame& f) {
  if (!f.IsPacket() || f.status != korvane_decode::FrameStatus::Good) return;
  const std::pair<uint8_t, uint8_t> unit{f.destination.network, f.destination.node};
  if (f.command == korvane_decode::command::kScanList && !f.IsReply()) {
    lastScan_[unit] = korvane_decode::ScanListPoints(f);
    return;
  }
  if (f.command == korvane_decode::command::kAlarm && !f.IsReply()) {
    alarms_[{f.source.network, f.source.node}] = f;
    return;
  }
  if (!f.IsReply() || korvane_decode::IsUndefinedReply(f)) return;
  switch (f.command) {
    case korvane_decode::command::kReadOne:
      Store(f, f.point, f.data);
      break;
    case korvane_decode::command::kReadUnitBlock:
      Store(f, PointId{kUnitBlockIndex, kWholeBlock, kWholeBlock}, f.data);
      break;
    case korvane_decode::command::kScanList: {
      // Slot after slot behind the unused first byte, each as long as its
      // parameter; without the sizes the reply cannot be split.
      const auto it = lastScan_.find({f.source.network, f.source.node});
      if (it == lastScan_.end() || !table_ || f.data.empty()) break;
      size_t at = 1;
      for (const PointId& p : it->second) {
        const korvane_decode::Parameter* param = table_->Find(p.index, p.subIndex);
        if (!param || at + param->size > f.data.size()) break;
        Store(f, p,
              Bytes(f.data.begin() + static_cast<std::ptrdiff_t>(at),
                    f.data.begin() + static_cast<std::ptrdiff_t>(at + param->size)));
        at += param->size;
      }
      break;
    }
    default:
      break;
  }
}

std::optional<Frame> BusTap::LastAlarm(uint8_t network, uint8_t node) const {
  const auto it = alarms_.find({network, node});
  if (it == alarms_.end()) return std::nullopt;
  return it->second;
}

std::pair<const BusTap::Seen*, const BusTap::Seen*> BusTap::Find(uint8_t network, uint8_t node,
                                                                 PointId point) const {
  // The unit block is one block of index 128, whatever group is asked for.
  if (point.index == kUnitBlockIndex) point.group = kWholeBlock;
  const auto one = records_.find(Key{network, node, point.index, point.group, point.subIndex});
  const auto block = records_.find(Key{network, node, point.index, point.group, kWholeBlock});
  return {one != records_.end() ? &one->second : nullptr,
          block != records_.end() ? &block->second : nullptr};
}

std::optional<uint32_t> BusTap::HeardAt(uint8_t network, uint8_t node, PointId point) const {
  const auto [one, block] = Find(network, node, point);
  const Seen* last = !one || (block && block->order > one->order) ? block : one;
  if (!last) return std::nullopt;
  return last->clockMs;
}

std::optional<Bytes> BusTap::Record(uint8_t network, uint8_t node, PointId point) const {
  const auto [best, block] = Find(network, node, point);
  if (block && (!best || block->order > best->order) && table_) {
    if (const korvane_decode::Parameter* p = table_->Find(point.index, point.subIndex)) {
      const Bytes& b = block->bytes;
      if (p->offset + p->size <= b.size()) {
        return Bytes(b.begin() + static_cast<std::ptrdiff_t>(p->offset),
                     b.begin() + static_cast<std::ptrdiff_t>(p->offset + p->size));
      }
    }
  }
  if (!best) return std::nullopt;
  return best->bytes;
}

}  // namespace poll
