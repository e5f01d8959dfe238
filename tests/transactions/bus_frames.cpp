#include "bus_frames.h"

namespace bus {
namespace {

void Put(Bytes& out, uint8_t byte, uint8_t& checksum) {
  checksum ^= byte;
  out.push_back(byte);
  if (byte == 0x10) out.push_back(0x10);
}

void PutAddress(Bytes& out, Address a, bool flag, uint8_t& checksum) {
  const uint16_t word =
      static_cast<uint16_t>((a.node & 0x7F) | (a.network << 7) | (flag ? 0x8000 : 0));
  Put(out, word & 0xFF, checksum);
  Put(out, word >> 8, checksum);
}

}  // namespace

Bytes Frame(const Packet& p) {
  Bytes out{0x10, 0x1F};
  uint8_t checksum = 0;
  Put(out, 2, checksum);
  Put(out, p.sequence, checksum);
  const int length = p.lengthByte >= 0 ? p.lengthByte : 13 + static_cast<int>(p.data.size());
  Put(out, static_cast<uint8_t>(length), checksum);
  Put(out, p.variant, checksum);
  Put(out, 0, checksum);
  PutAddress(out, p.destination, p.destinationFlag, checksum);
  PutAddress(out, p.source, p.sourceFlag, checksum);
  for (uint8_t b : {p.reference, p.mode, p.command, p.continuation, p.index, p.group, p.subIndex}) {
    Put(out, b, checksum);
  }
  for (uint8_t b : p.data) Put(out, b, checksum);
  const uint8_t sum = checksum;
  out.push_back(sum);
  if (sum == 0x10) out.push_back(0x10);
  out.push_back(0x10);
  out.push_back(0x17);
  return out;
}

Bytes Ack(uint8_t sequence) {
  Bytes out{0x10, 0x1F, 0x06, sequence};
  const uint8_t sum = 0x06 ^ sequence;
  out.push_back(sum);
  if (sum == 0x10) out.push_back(0x10);
  out.push_back(0x10);
  out.push_back(0x17);
  return out;
}

Packet Request(uint8_t sequence, Address unit, uint8_t mode, uint8_t command, uint8_t index,
               uint8_t group, uint8_t subIndex, Bytes data, uint8_t variant) {
  Packet p;
  p.sequence = sequence;
  p.variant = variant;
  p.destination = unit;
  p.source = kDriver;
  p.destinationFlag = true;
  p.sourceFlag = false;
  p.mode = mode;
  p.command = command;
  p.index = index;
  p.group = group;
  p.subIndex = subIndex;
  p.data = std::move(data);
  return p;
}

Packet Reply(uint8_t sequence, Address unit, uint8_t mode, uint8_t command, uint8_t index,
             uint8_t group, uint8_t subIndex, Bytes data) {
  Packet p;
  p.sequence = sequence;
  p.destination = kDriver;
  p.source = unit;
  p.destinationFlag = false;
  p.sourceFlag = true;
  p.mode = mode;
  p.command = command;
  p.index = index;
  p.group = group;
  p.subIndex = subIndex;
  p.data = std::move(data);
  return p;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& b : parts) out.insert(out.end(), b.begin(), b.end());
  return out;
}

std::vector<Bytes> SplitFrames(const Bytes& stream) {
  std::vector<Bytes> frames;
  Bytes current;
  bool inFrame = false;
  for (size_t i = 0; i < stream.size(); ++i) {
    const uint8_t b = stream[i];
    if (!inFrame) {
      if (b == 0x10 && i + 1 < stream.size() && stream[i + 1] == 0x1F) {
        current = {0x10, 0x1F};
        inFrame = true;
        ++i;
      }
      continue;
    }
    if (b == 0x10 && i + 1 < stream.size()) {
      const uint8_t next = stream[i + 1];
      current.push_back(b);
      current.push_back(next);
      ++i;
      if (next == 0x17) {
        frames.push_back(current);
        inFrame = false;
      }
      continue;
    }
    current.push_back(b);
  }
  return frames;
}

bool ParseData(const Bytes& frame, Packet* out) {
  if (frame.size() < 4) return false;
  Bytes plain{frame[0], frame[1]};
  for (size_t i = 2; i + 2 < frame.size(); ++i) {
    plain.push_back(frame[i]);
    if (frame[i] == 0x10) ++i;  // the doubled copy
  }
  if (plain.size() < 19 || plain[2] != 2) return false;
  uint8_t check = 0;
  for (size_t i = 2; i < plain.size(); ++i) check ^= plain[i];
  if (check != 0) return false;
  Packet p;
  p.sequence = plain[3];
  p.lengthByte = plain[4];
  p.variant = plain[5];
  const uint16_t dst = static_cast<uint16_t>(plain[7] | (plain[8] << 8));
  const uint16_t src = static_cast<uint16_t>(plain[9] | (plain[10] << 8));
  p.destination = {static_cast<uint8_t>((dst >> 7) & 0xFF), static_cast<uint8_t>(dst & 0x7F)};
  p.source = {static_cast<uint8_t>((src >> 7) & 0xFF), static_cast<uint8_t>(src & 0x7F)};
  p.destinationFlag = (dst & 0x8000) != 0;
  p.sourceFlag = (src & 0x8000) != 0;
  p.reference = plain[11];
  p.mode = plain[12];
  p.command = plain[13];
  p.continuation = plain[14];
  p.index = plain[15];
  p.group = plain[16];
  p.subIndex = plain[17];
  p.data.assign(plain.begin() + 18, plain.end() - 1);
  *out = p;
  return true;
}

}  // namespace bus
