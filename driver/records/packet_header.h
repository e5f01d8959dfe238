// The header fields of one data packet, one byte each, as the sender fills
// them and as reply dispatch reads them from a received frame.
#pragma once

#include <cstdint>

struct PacketHeader {
  uint8_t sequence;
  uint8_t variant;
  uint8_t destinationNode;
  uint8_t destinationNetwork;
  uint8_t sourceNode;
  uint8_t sourceNetwork;
  uint8_t reference;
  uint8_t mode;
  uint8_t command;
  uint8_t continuation;
  uint8_t index;
  uint8_t group;
  uint8_t subIndex;
  uint8_t addressFlags;  // bit 1: destination flag, bit 0: source flag
};
static_assert(sizeof(PacketHeader) == 14);

// Frame markers and packet types.
constexpr uint8_t kDle = 0x10;
constexpr uint8_t kStartCode = 0x1F;
constexpr uint8_t kEndCode = 0x17;
constexpr uint8_t kPacketData = 2;
constexpr uint8_t kPacketAck = 6;
constexpr uint8_t kVariantPlain = 0x41;
constexpr uint8_t kVariantG = 0xFD;
constexpr int kMaxPacketData = 111;
constexpr int kHeaderLength = 18;  // offsets 0..17 of an undoubled data frame

// Command bytes on the bus (kBus*, apart from the host's kCmd* command
// numbers): class in bits 5-7, subcode in bits 0-4.
constexpr uint8_t kClassMask = 0xE0;
constexpr uint8_t kClassRead = 0x60;
constexpr uint8_t kClassWrite = 0x80;
constexpr uint8_t kSubcodeMask = 0x1F;
constexpr uint8_t kSubcodeOne = 0x0B;        // one parameter
constexpr uint8_t kSubcodeUnitBlock = 0x12;  // the unit's own block
constexpr uint8_t kSubcodeScanList = 0x14;   // the parameters of a scan list
constexpr uint8_t kBusReadOne = 0x6B;
constexpr uint8_t kBusReadUnitBlock = 0x72;
constexpr uint8_t kBusScanList = 0x74;
constexpr uint8_t kBusWriteOne = 0x8B;
constexpr uint8_t kBusAlarmEvent = 0x8F;
constexpr uint8_t kBusWriteUnitBlock = 0x92;
