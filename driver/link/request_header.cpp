// Headers of the packets the driver sends: requests, the alarm acknowledgement
// and the scan-list delete. The only place that lays out what a request says.
#include "link/link.h"

namespace {

constexpr uint8_t kFirstOfMessage = 0x80;
constexpr uint8_t kDestinationFlag = 2;
constexpr uint8_t kBothFlags = 3;
constexpr uint8_t kAlarmAckMode = 3;
constexpr uint8_t kScanListDeleteIndex = 0x37;
constexpr uint8_t kScanListDeleteGroup = 0xFE;
constexpr uint8_t kAnyName = 0xFF;

}  // namespace

PacketHeader RequestHeader(uint8_t network, uint8_t node, bool gMarked, uint8_t mode,
                           uint8_t command, uint8_t index, uint8_t group, uint8_t subIndex) {
  PacketHeader h = {};
  h.variant = gMarked ? kVariantG : kVariantPlain;
  h.destinationNode = node;
  h.destinationNetwork = network;
  h.reference = 0;
  h.mode = mode;
  h.command = command;
  h.continuation = kFirstOfMessage;
  h.index = index;
  h.group = group;
  h.subIndex = subIndex;
  h.addressFlags = kDestinationFlag;
  return h;
}

void UnitBlockName(bool gMarked, uint8_t* index, uint8_t* group, uint8_t* subIndex) {
  *index = gMarked ? 1 : kAnyName;
  *group = kAnyName;
  *subIndex = kAnyName;
}

int ScanListData(const ScanListEntry* entries, int count, uint8_t* out) {
  int length = 0;
  out[length++] = static_cast<uint8_t>(count);
  for (int i = 0; i < count; ++i) {
    out[length++] = entries[i].index;
    out[length++] = entries[i].group;
    out[length++] = entries[i].subIndex;
  }
  return length;
}

void SendAlarmAcknowledge(ChannelState* ch, const PacketHeader& event) {
  PacketHeader ack = RequestHeader(event.sourceNetwork, event.sourceNode, false, kAlarmAckMode,
                                   kBusAlarmEvent, kAnyName, kAnyName, kAnyName);
  ack.reference = event.reference;
  const uint8_t data = 0;
  SendOneWayPacket(ch, kPacketData, &ack, &data, 1);
}

void SendScanListDelete(ChannelState* ch, uint8_t network, uint8_t node) {
  PacketHeader header = RequestHeader(network, node, false, 0, kBusWriteOne, kScanListDeleteIndex,
                                      kScanListDeleteGroup, kAnyName);
  header.addressFlags = kBothFlags;
  SendOneWayPacket(ch, kPacketData, &header, nullptr, 0);
}
