// The link layer: framing, transmission, reception, time-out and resend.
#pragma once

#include <cstdint>

#include "channel/channel_state.h"
#include "link/packet_header.h"

// Builds a data packet from the header and data into txBuffer and writes it.
// Outcome in lastError and sendError (0, or 20 for a short write). A packet
// that cannot be built (too much data for the transmit buffer) is refused:
// nothing is written, txBuffer keeps the last packet and the result is 20.
void SendPacket(ChannelState* ch, uint8_t packetType, PacketHeader* header, const uint8_t* data,
                int dataLength);
// Writes the link acknowledgement of a received sequence number.
void SendAcknowledge(ChannelState* ch, uint8_t sequence);

// Reception: command 8 and the receive notification.
void Cpu(ChannelState* ch);
void ReceiveNotification(int16_t channel);

// The response time-out timer function.
void TimeOut(int16_t channel);
