// The link layer: framing, transmission, reception, time-out and resend.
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

// Reception: command 8 and the receive notification.
void Cpu(ChannelState* ch);
void ReceiveNotification(int16_t channel);

// The scheduler's interval after a reply while no work is pending:
// pollInterval times IdleSlowDown, kept within a timer's range.
int32_t IdlePollInterval(const ChannelState* ch);

// The response time-out timer function.
void TimeOut(int16_t channel);
