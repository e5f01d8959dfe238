#include "korvane_decode/pcap.h"

#include <cerrno>
#include <cstring>

namespace korvane_decode {
namespace {

constexpr uint32_t kMagicMicros = 0xA1B2C3D4;
constexpr uint32_t kMagicNanos = 0xA1B23C4D;
constexpr uint32_t kSnapLength = 65535;
constexpr size_t kFileHeaderSize = 24;
constexpr size_t kRecordHeaderSize = 16;

void Put16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t Get32(std::span<const uint8_t> b, size_t at, bool swapped) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    const uint32_t byte = b[at + (swapped ? 3 - i : i)];
    v |= byte << (8 * i);
  }
  return v;
}

}  // namespace

std::unique_ptr<PcapWriter> PcapWriter::Open(const std::string& path, std::string* error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    *error = "cannot write the capture " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  Bytes head;
  Put32(head, kMagicMicros);
  Put16(head, 2);
  Put16(head, 4);
  Put32(head, 0);  // time zone: the stamps are UTC
  Put32(head, 0);  // accuracy
  Put32(head, kSnapLength);
  Put32(head, kLinkTypeUser0);
  out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
  out.flush();
  return std::unique_ptr<PcapWriter>(new PcapWriter(std::move(out)));
}

PcapWriter::~PcapWriter() { out_.flush(); }

void PcapWriter::Record(Direction direction, std::span<const uint8_t> raw, WallTime at,
                        uint32_t clockMs) {
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count();
  const size_t length = kCaptureHeaderSize + raw.size();
  Bytes r;
  r.reserve(kRecordHeaderSize + length);
  Put32(r, static_cast<uint32_t>(micros / 1000000));
  Put32(r, static_cast<uint32_t>(micros % 1000000));
  Put32(r, static_cast<uint32_t>(length));
  Put32(r, static_cast<uint32_t>(length));
  r.push_back(kCaptureVersion);
  r.push_back(static_cast<uint8_t>(direction));
  Put16(r, kCaptureHeaderSize);
  Put32(r, clockMs);
  r.insert(r.end(), raw.begin(), raw.end());
  out_.write(reinterpret_cast<const char*>(r.data()), static_cast<std::streamsize>(r.size()));
  // A capture is read while the run goes on (and after a crash).
  out_.flush();
}

void PcapWriter::Add(Direction direction, std::span<const uint8_t> bytes, WallTime at,
                     uint32_t clockMs) {
  for (const Bytes& piece : cutters_[static_cast<int>(direction)].Feed(bytes)) {
    Record(direction, piece, at, clockMs);
  }
}

void PcapWriter::Finish(WallTime at, uint32_t clockMs) {
  for (Direction d : {Direction::Out, Direction::In}) {
    if (auto rest = cutters_[static_cast<int>(d)].Flush()) Record(d, *rest, at, clockMs);
  }
}

bool LooksLikePcap(std::span<const uint8_t> head) {
  if (head.size() < 4) return false;
  const uint32_t le = Get32(head, 0, false);
  const uint32_t be = Get32(head, 0, true);
  return le == kMagicMicros || le == kMagicNanos || be == kMagicMicros || be == kMagicNanos;
}

std::optional<CaptureRecords> ReadPcapRecords(std::span<const uint8_t> file, std::string* error) {
  if (file.size() < kFileHeaderSize || !LooksLikePcap(file)) {
    *error = "not a pcap file";
    return std::nullopt;
  }
  const bool swapped =
      Get32(file, 0, false) != kMagicMicros && Get32(file, 0, false) != kMagicNanos;
  const bool nanos = Get32(file, 0, swapped) == kMagicNanos;
  CaptureRecords records;
  records.linkType = Get32(file, 20, swapped);
  size_t at = kFileHeaderSize;
  while (at < file.size()) {
    const std::string number = std::to_string(records.records.size() + 1);
    if (file.size() - at < kRecordHeaderSize) {
      *error = "record " + number + " cut short";
      return std::nullopt;
    }
    const uint32_t seconds = Get32(file, at, swapped);
    const uint32_t fraction = Get32(file, at + 4, swapped);
    const uint32_t length = Get32(file, at + 8, swapped);
    at += kRecordHeaderSize;
    if (length > kSnapLength || length > file.size() - at) {
      *error = "record " + number + " cut short";
      return std::nullopt;
    }
    CaptureRecord r;
    r.at = WallTime(std::chrono::seconds(seconds)) +
           std::chrono::duration_cast<WallTime::duration>(
               nanos ? std::chrono::nanoseconds(fraction) : std::chrono::microseconds(fraction));
    r.bytes.assign(file.begin() + static_cast<std::ptrdiff_t>(at),
                   file.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
    records.records.push_back(std::move(r));
  }
  return records;
}

std::optional<CapturedFrame> ReadUser0Record(const CaptureRecord& r, size_t number,
                                             std::string* error) {
  const std::span<const uint8_t> record = r.bytes;
  CapturedFrame f;
  f.at = r.at;
  // The header says how long it is, so that a later version may add to it.
  size_t headerLength = 0;
  if (record.size() >= kCaptureHeaderSize && record[0] == kCaptureVersion) {
    headerLength = static_cast<size_t>(record[2] | (record[3] << 8));
    if (headerLength < kCaptureHeaderSize || headerLength > record.size()) headerLength = 0;
  }
  if (headerLength == 0) {
    *error = "record " + std::to_string(number) + " has no capture header";
    return std::nullopt;
  }
  if (record[1] > 1) {
    *error = "record " + std::to_string(number) + " has the direction " + std::to_string(record[1]);
    return std::nullopt;
  }
  f.capture.direction = record[1] == 0 ? Direction::Out : Direction::In;
  f.capture.clockMs = Get32(record, 4, false);
  f.raw.assign(record.begin() + static_cast<std::ptrdiff_t>(headerLength), record.end());
  return f;
}

std::optional<std::vector<CapturedFrame>> ReadPcap(std::span<const uint8_t> file,
                                                   std::string* error) {
  const auto records = ReadPcapRecords(file, error);
  if (!records) return std::nullopt;
  if (records->linkType != kLinkTypeUser0) {
    *error = "link type " + std::to_string(records->linkType) + ", not USER0 (147)";
    return std::nullopt;
  }
  std::vector<CapturedFrame> frames;
  for (const CaptureRecord& r : records->records) {
    auto f = ReadUser0Record(r, frames.size() + 1, error);
    if (!f) return std::nullopt;
    frames.push_back(std::move(*f));
  }
  return frames;
}

}  // namespace korvane_decode
