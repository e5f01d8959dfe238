// The link layer: the wire both ways. Framing and sending packets,
// acknowledgements, reading the port, cutting and parsing received frames.
#pragma once

#include <cstdint>

#include "records/channel_state.h"
#include "records/packet_header.h"

// Builds a request from the header and data into txBuffer and writes it;
// txBuffer keeps it for the resends until the next request.
// Fills the header's sequence and source address. Returns kResultOk, or
// kResultShortWrite (20) for a short write; lastError and sendError say the
// same for the debug output and the cache timer. A packet that cannot be built (a
// negative length, more than 111 data bytes, data missing, or a doubled frame
// too long for the transmit buffer) is refused: nothing is written, the
// sequence counter and the header stay as they were, txLength becomes 0 so
// that no older packet can be resent in its place, and the result is 20.
int32_t SendPacket(ChannelState* ch, uint8_t packetType, PacketHeader* header, const uint8_t* data,
                   int dataLength);
// The same for a packet that awaits no reply (the alarm acknowledgement, the
// scan-list delete), from a frame of its own: txBuffer and txLength keep the
// outstanding request, also when the packet is refused.
int32_t SendOneWayPacket(ChannelState* ch, uint8_t packetType, PacketHeader* header,
                         const uint8_t* data, int dataLength);
// Writes the link acknowledgement of a received sequence number.
void SendAcknowledge(ChannelState* ch, uint8_t sequence);
// Writes the outstanding request again, byte for byte, as txBuffer holds it.
// kResultOk, or kResultShortWrite when the port did not take it whole or
// there is no packet to resend; also in lastError and sendError.
int32_t ResendPacket(ChannelState* ch);

// The header of a request to a unit (network:node; gMarked for a unit whose
// address carries the g mark): the first packet of its message, reference 0,
// the destination flag set. command is class and subcode.
PacketHeader RequestHeader(uint8_t network, uint8_t node, bool gMarked, uint8_t mode,
                           uint8_t command, uint8_t index, uint8_t group, uint8_t subIndex);
// How a unit's own block is named on the bus: index 1 for a g-marked unit,
// 0xFF otherwise, group and sub-index 0xFF.
void UnitBlockName(bool gMarked, uint8_t* index, uint8_t* group, uint8_t* subIndex);

// One parameter of a scan list, as the request names it.
struct ScanListEntry {
  uint8_t index;
  uint8_t group;
  uint8_t subIndex;
};
// The data of a scan-list read: the count, then index, group and sub-index of
// each entry. out must hold 1 + 3 * count bytes; returns the length.
int ScanListData(const ScanListEntry* entries, int count, uint8_t* out);

// The acknowledgement of an alarm event whose packet header is event. It has
// a header and a frame of its own: requestHeader still describes the
// outstanding request, and txBuffer still holds it for a resend.
void SendAlarmAcknowledge(ChannelState* ch, const PacketHeader& event);
// Tells a unit to drop its scan lists; no reply is awaited, and txBuffer
// still holds the outstanding request.
void SendScanListDelete(ChannelState* ch, uint8_t network, uint8_t node);

// One good data packet as reception hands it up: the header parsed once from
// the undoubled frame, and the data as far as both the length byte and the
// frame reach.
struct ReceivedPacket {
  PacketHeader header;   // addresses decoded, sequence as received
  const uint8_t* frame;  // the undoubled frame, both markers included
  int frameLength;
  const uint8_t* data;
  int dataLength;  // 0 when the packet carries none
};

// Where reception hands every good data packet, in arrival order. The layer
// above passes its handler in; the link includes nothing of it.
typedef void (*PacketSink)(ChannelState* ch, const ReceivedPacket& packet);

// Parses the undoubled data frame frame[0..length), length more than the
// 18 header bytes.
void ParsePacket(const uint8_t* frame, int length, ReceivedPacket* out);

// Reads what the port holds, cuts every complete frame out of the received
// bytes, acknowledges each good data packet and hands it to sink. Reception
// works in place in rxBuffer: the sink must not start reception again.
void ReceivePackets(ChannelState* ch, PacketSink sink);
