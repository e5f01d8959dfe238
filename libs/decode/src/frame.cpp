#include "korvane_decode/frame.h"

#include <cstdio>

namespace korvane_decode {
namespace {

// Offsets within the undoubled body (the frame without its start marker).
constexpr size_t kTypeAt = 0;
constexpr size_t kSequenceAt = 1;
constexpr size_t kLengthAt = 2;
constexpr size_t kDataAt = 16;
// The header and the checksum: the shortest data packet.
constexpr size_t kShortestPacket = kDataAt + 1;

Address AddressOf(uint8_t low, uint8_t high) {
  const uint16_t word = static_cast<uint16_t>(low | (high << 8));
  return Address{static_cast<uint8_t>((word >> 7) & 0xFF), static_cast<uint8_t>(word & 0x7F),
                 (word & 0x8000) != 0};
}

std::string Hex2(uint8_t b) {
  char t[8];
  std::snprintf(t, sizeof t, "0x%02X", b);
  return t;
}

}  // namespace

const char* StatusName(FrameStatus status) {
  switch (status) {
    case FrameStatus::Good:
      return "good";
    case FrameStatus::BadChecksum:
      return "bad checksum";
    case FrameStatus::Damaged:
      return "damaged";
    case FrameStatus::TooShort:
      return "too short";
    case FrameStatus::Noise:
      return "noise";
  }
  return "noise";
}

std::string ToString(Address a) { return std::to_string(a.network) + ":" + std::to_string(a.node); }

Frame DecodeFrame(std::span<const uint8_t> raw) {
  Frame f;
  f.raw.assign(raw.begin(), raw.end());
  if (raw.size() < 2 || raw[0] != kDle || raw[1] != kStartCode) {
    f.status = FrameStatus::Noise;
    return f;
  }
  // Undouble up to the end marker; anything else after a DLE damages the frame.
  bool ended = false;
  size_t i = 2;
  for (; i < raw.size(); ++i) {
    if (raw[i] != kDle) {
      f.body.push_back(raw[i]);
      continue;
    }
    if (i + 1 >= raw.size()) break;
    if (raw[i + 1] == kDle) {
      f.body.push_back(kDle);
      ++i;
    } else if (raw[i + 1] == kEndCode) {
      ended = i + 2 == raw.size();
      break;
    } else {
      break;
    }
  }
  if (!ended) {
    f.status = FrameStatus::Damaged;
    return f;
  }
  ReadBody(f);
  return f;
}

Frame DecodeTraceFrame(std::span<const uint8_t> raw) {
  Frame f = DecodeFrame(raw);
  if (f.status == FrameStatus::Good || raw.size() < 4 || raw[raw.size() - 2] != kDle ||
      raw.back() != kEndCode || f.status == FrameStatus::Noise) {
    return f;
  }
  Frame undoubled;
  undoubled.raw.assign(raw.begin(), raw.end());
  undoubled.body.assign(raw.begin() + 2, raw.end() - 2);
  ReadBody(undoubled);
  return undoubled.status == FrameStatus::Good ? undoubled : f;
}

void ReadBody(Frame& f) {
  if (f.body.size() < 3) {
    f.status = FrameStatus::TooShort;
    return;
  }
  uint8_t sum = 0;
  for (uint8_t b : f.body) sum ^= b;
  f.status = sum == 0 ? FrameStatus::Good : FrameStatus::BadChecksum;
  const Bytes& b = f.body;
  f.type = b[kTypeAt];
  f.sequence = b[kSequenceAt];
  f.checksum = b.back();
  if (f.type == kLinkAck) {
    if (b.size() != 3) f.problem = "link acknowledgement of " + std::to_string(b.size()) + " bytes";
    return;
  }
  if (f.type != kDataPacket) {
    f.problem = "unknown packet type " + std::to_string(f.type);
    return;
  }
  if (b.size() < kShortestPacket) {
    f.problem = "data packet shorter than its header";
    return;
  }
  f.hasHeader = true;
  f.length = b[kLengthAt];
  f.variant = b[3];
  f.spare = b[4];
  f.destination = AddressOf(b[5], b[6]);
  f.source = AddressOf(b[7], b[8]);
  f.reference = b[9];
  f.mode = b[10];
  f.command = b[11];
  f.continuation = b[12];
  f.point = PointId{b[13], b[14], b[15]};
  f.data.assign(b.begin() + kDataAt, b.end() - 1);
  if (f.length != kLengthBase + f.data.size()) {
    f.problem = "length byte " + std::to_string(f.length) + " for " +
                std::to_string(f.data.size()) + " data bytes";
  }
}

std::string ClassName(uint8_t command) {
  switch (command & 0xE0) {
    case 0x60:
      return "read";
    case 0x80:
      return "write";
    default:
      return "class " + Hex2(command & 0xE0);
  }
}

std::string SubcodeName(uint8_t command) {
  switch (command & 0x1F) {
    case 0x0B:
      return "parameter";
    case 0x0F:
      return "alarm";
    case 0x12:
      return "unit block";
    case 0x14:
      return "scan list";
    default:
      return "subcode " + Hex2(command & 0x1F);
  }
}

std::string CommandName(const Frame& f) {
  switch (f.command) {
    case command::kReadOne:
      return f.point.subIndex == 0xFF ? "read block" : "read";
    case command::kReadUnitBlock:
      return "read unit block";
    case command::kScanList:
      return "scan list";
    case command::kWriteOne:
      return f.point.index == kScanListDeleteIndex && f.point.group == kScanListDeleteGroup
                 ? "scan-list delete"
                 : "write";
    case command::kWriteUnitBlock:
      return "write unit block";
    case command::kAlarm:
      return f.mode == kReplyMode ? "alarm ack" : "alarm event";
    default:
      return "command " + Hex2(f.command);
  }
}

std::vector<PointId> ScanListPoints(const Frame& f) {
  std::vector<PointId> points;
  if (!f.hasHeader || f.command != command::kScanList || f.IsReply() || f.data.empty()) {
    return points;
  }
  // The count byte is believed only as far as the data go.
  const size_t count = f.data[0];
  for (size_t i = 0; i < count && 1 + 3 * i + 2 < f.data.size(); ++i) {
    points.push_back(PointId{f.data[1 + 3 * i], f.data[2 + 3 * i], f.data[3 + 3 * i]});
  }
  return points;
}

std::vector<AlarmRecord> AlarmRecords(const Frame& f) {
  std::vector<AlarmRecord> records;
  if (!f.hasHeader || f.command != command::kAlarm || f.IsReply()) return records;
  const size_t count = f.point.subIndex;
  for (size_t i = 0; i < count && (i + 1) * kAlarmRecordSize <= f.data.size(); ++i) {
    const uint8_t* r = f.data.data() + i * kAlarmRecordSize;
    AlarmRecord a;
    a.kind = r[0];
    a.point = PointId{r[3], r[4], r[5]};
    a.seconds = static_cast<int32_t>(static_cast<uint32_t>(r[6]) | (uint32_t{r[7]} << 8) |
                                     (uint32_t{r[8]} << 16) | (uint32_t{r[9]} << 24));
    a.head.assign(r + 10, r + 16);
    records.push_back(a);
  }
  return records;
}

bool IsUndefinedReply(const Frame& f) {
  return f.IsPacket() && f.IsReply() && f.data.size() == 1 && (f.command & 0xE0) == 0x60;
}

std::vector<Bytes> FrameCutter::Feed(std::span<const uint8_t> bytes) {
  std::vector<Bytes> out;
  for (uint8_t b : bytes) {
    const bool hunting = !deframer_.InFrame();
    if (hunting) noise_.push_back(b);
    const bool done = deframer_.Push(b);
    if (hunting && deframer_.InFrame()) {
      // The start marker ends the run of noise before it.
      noise_.resize(noise_.size() - 2);
      if (!noise_.empty()) out.push_back(std::move(noise_));
      noise_.clear();
    }
    if (done) out.push_back(deframer_.frame().raw);
  }
  return out;
}

std::optional<Bytes> FrameCutter::Flush() {
  Bytes rest;
  if (deframer_.InFrame()) {
    rest = deframer_.partial();
  } else {
    rest.swap(noise_);
  }
  noise_.clear();
  deframer_.Reset();
  if (rest.empty()) return std::nullopt;
  return rest;
}

}  // namespace korvane_decode
