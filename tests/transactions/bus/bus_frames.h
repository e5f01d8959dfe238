// The test's own picture of the bus: builds the exact frames a controller
// sends and the driver is expected to write, independently of the driver's
// link code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bus {

using Bytes = std::vector<uint8_t>;

struct Address {
  uint8_t network;
  uint8_t node;
};

// One data packet, before framing. The length byte is 13 + data size unless
// lengthByte says otherwise.
struct Packet {
  uint8_t sequence = 17;
  uint8_t variant = 0x41;
  Address destination{0, 10};
  Address source{0, 10};
  bool destinationFlag = true;
  bool sourceFlag = false;
  uint8_t reference = 0;
  uint8_t mode = 0;
  uint8_t command = 0;
  uint8_t continuation = 0x80;
  uint8_t index = 0xFF;
  uint8_t group = 0xFF;
  uint8_t subIndex = 0xFF;
  Bytes data;
  int lengthByte = -1;
};

// The frame on the wire: markers, DLE doubling, XOR checksum.
Bytes Frame(const Packet& packet);
// A link acknowledgement of a sequence number.
Bytes Ack(uint8_t sequence);

// The driver's own address unless configured otherwise.
constexpr Address kDriver{0, 10};

// A request the driver sends to a unit: destination flag set, source flag clear.
Packet Request(uint8_t sequence, Address unit, uint8_t mode, uint8_t command, uint8_t index,
               uint8_t group, uint8_t subIndex, Bytes data = {}, uint8_t variant = 0x41);
// A controller's packet to the driver (source flag set, as controllers do).
Packet Reply(uint8_t sequence, Address unit, uint8_t mode, uint8_t command, uint8_t index,
             uint8_t group, uint8_t subIndex, Bytes data = {});

Bytes Concat(std::initializer_list<Bytes> parts);

// Cuts a byte stream into frames (as written, doubling kept) at their end
// markers; bytes before a start marker are dropped.
std::vector<Bytes> SplitFrames(const Bytes& stream);
// Reads a data frame back into a packet; false for anything else (a link
// acknowledgement, a bad checksum, a short frame).
bool ParseData(const Bytes& frame, Packet* out);

}  // namespace bus
