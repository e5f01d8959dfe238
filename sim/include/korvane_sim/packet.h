// A data packet as the simulator builds and reads it, with the command codes
// of the bus.
#pragma once

#include <cstddef>
#include <cstdint>

#include "korvane_bus/framing.h"
#include "korvane_sim/address.h"
#include "korvane_sim/bytes.h"

namespace korvane_sim {

using korvane_bus::kDataPacketType;
using korvane_bus::kDle;
using korvane_bus::kEndCode;
using korvane_bus::kLengthBase;
using korvane_bus::kLinkAckType;
using korvane_bus::kMaxPacketData;
using korvane_bus::kStartCode;
using korvane_bus::kVariantG;
using korvane_bus::kVariantPlain;

namespace command = korvane_bus::command;
using korvane_bus::kScanListDeleteGroup;
using korvane_bus::kScanListDeleteIndex;

// The index of a unit's own block.
inline constexpr uint8_t kUnitBlockIndex = 128;

// Continuation byte: bit 7 marks the first packet of a message, bits 0-6 the
// number of packets that still follow.
inline constexpr uint8_t kFirstPacket = 0x80;

struct Packet {
  uint8_t type = kDataPacketType;
  uint8_t sequence = 0;
  uint8_t variant = kVariantPlain;
  uint8_t spare = 0;  // the byte after the variant, always 0 on the bus
  Address destination;
  bool destinationFlag = false;
  Address source;
  bool sourceFlag = false;
  uint8_t reference = 0;
  uint8_t mode = 0;
  uint8_t command = 0;
  uint8_t continuation = kFirstPacket;
  uint8_t index = 0xFF;
  uint8_t group = 0xFF;
  uint8_t subIndex = 0xFF;
  Bytes data;

  bool operator==(const Packet&) const = default;
};

}  // namespace korvane_sim
