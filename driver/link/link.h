// The link layer: the wire both ways. Framing and sending packets,
// acknowledgements, reading the port, cutting and parsing received frames.
#pragma once

#include <cstdint>

#include "channel/channel_state.h"
#include "link/packet_header.h"

// Builds a data packet from the header and data into txBuffer and writes it.
// Fills the header's sequence and source address. Outcome in lastError and
// sendError (0, or 20 for a short write). A packet that cannot be built (a
// negative length, more than 111 data bytes, data missing, or a doubled frame
// too long for the transmit buffer) is refused: nothing is written, the
// sequence counter and the header stay as they were, txLength becomes 0 so
// that no older packet can be resent in its place, and the result is 20.
void SendPacket(ChannelState* ch, uint8_t packetType, PacketHeader* header, const uint8_t* data,
                int dataLength);
// Writes the link acknowledgement of a received sequence number.
void SendAcknowledge(ChannelState* ch, uint8_t sequence);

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
// above declares none of this: it passes its handler in. False when the
// channel was closed while the packet was handled; reception then stops at
// once and touches the channel no more.
typedef bool (*PacketSink)(ChannelState* ch, const ReceivedPacket& packet);

// Parses the undoubled data frame frame[0..length), length more than the
// 18 header bytes.
void ParsePacket(const uint8_t* frame, int length, ReceivedPacket* out);

// Reads what the port holds, cuts every complete frame out of the received
// bytes, acknowledges each good data packet and hands it to sink. False when
// sink reported the channel closed.
bool ReceivePackets(ChannelState* ch, PacketSink sink);
