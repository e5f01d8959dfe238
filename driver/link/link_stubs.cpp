// Placeholders until the link layer lands.
#include "link/link.h"

void SendPacket(ChannelState*, uint8_t, PacketHeader*, const uint8_t*, int) {}
void SendAcknowledge(ChannelState*, uint8_t) {}
void Cpu(ChannelState*) {}
void ReceiveNotification(int16_t) {}
