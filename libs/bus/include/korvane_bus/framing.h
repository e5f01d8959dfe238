// The bus's framing for everything apart from the driver (the simulator, the
// decoder, the tests, the fuzz targets): DLE 0x1F ... checksum DLE 0x17, every
// DLE inside a frame sent twice, the checksum an XOR over the undoubled bytes
// from the packet type up to the byte before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace korvane_bus {

using Bytes = std::vector<uint8_t>;

inline constexpr uint8_t kDle = 0x10;
inline constexpr uint8_t kStartCode = 0x1F;
inline constexpr uint8_t kEndCode = 0x17;

inline constexpr uint8_t kDataPacketType = 2;
inline constexpr uint8_t kLinkAckType = 6;

// Header bytes that the length byte counts ahead of the data.
inline constexpr uint8_t kLengthBase = 13;
// Data bytes one packet can carry; longer messages are split into packets.
inline constexpr size_t kMaxPacketData = 111;

inline constexpr uint8_t kVariantPlain = 0x41;
inline constexpr uint8_t kVariantG = 0xFD;

// The command bytes of data packets.
namespace command {
inline constexpr uint8_t kReadOne = 0x6B;
inline constexpr uint8_t kReadUnitBlock = 0x72;
inline constexpr uint8_t kScanList = 0x74;
inline constexpr uint8_t kWriteOne = 0x8B;
inline constexpr uint8_t kWriteUnitBlock = 0x92;
inline constexpr uint8_t kAlarm = 0x8F;
}  // namespace command

// The scan-list delete: a write of one parameter with this index and group.
inline constexpr uint8_t kScanListDeleteIndex = 0x37;
inline constexpr uint8_t kScanListDeleteGroup = 0xFE;

uint8_t XorChecksum(std::span<const uint8_t> bytes);

// Puts the markers around a body (packet type through checksum) and doubles
// every DLE.
Bytes FrameBody(std::span<const uint8_t> body);

// The bytes on the line for a packet given from its type through its last
// data byte: the checksum appended, every DLE doubled, the markers around.
Bytes FramePacket(std::span<const uint8_t> packet);

}  // namespace korvane_bus
