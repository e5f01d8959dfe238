// Parsing a received data packet: the one place that knows the offsets of a
// frame's header fields.
#include "link/address_word.h"
#include "link/link.h"

namespace {

constexpr int kSequenceAt = 3;
constexpr int kLengthAt = 4;
constexpr int kVariantAt = 5;
constexpr int kDestinationAt = 7;
constexpr int kSourceAt = 9;
constexpr int kReferenceAt = 11;
constexpr int kModeAt = 12;
constexpr int kCommandAt = 13;
constexpr int kContinuationAt = 14;
constexpr int kIndexAt = 15;
constexpr int kGroupAt = 16;
constexpr int kSubIndexAt = 17;
constexpr int kTrailerLength = 3;     // checksum and end marker
constexpr int kEmptyLengthByte = 13;  // length byte of a packet without data

}  // namespace

void ParsePacket(const uint8_t* frame, int length, ReceivedPacket* out) {
  PacketHeader& h = out->header;
  h.sequence = frame[kSequenceAt];
  h.variant = frame[kVariantAt];
  const uint16_t destination = ReadAddressWord(frame + kDestinationAt);
  const uint16_t source = ReadAddressWord(frame + kSourceAt);
  h.destinationNode = AddressNode(destination);
  h.destinationNetwork = AddressNetwork(destination);
  h.sourceNode = AddressNode(source);
  h.sourceNetwork = AddressNetwork(source);
  h.reference = frame[kReferenceAt];
  h.mode = frame[kModeAt];
  h.command = frame[kCommandAt];
  h.continuation = frame[kContinuationAt];
  h.index = frame[kIndexAt];
  h.group = frame[kGroupAt];
  h.subIndex = frame[kSubIndexAt];
  h.addressFlags =
      static_cast<uint8_t>((AddressFlag(destination) ? 2 : 0) | (AddressFlag(source) ? 1 : 0));
  out->frame = frame;
  out->frameLength = length;
  // The data are taken as the length byte says, but never beyond the frame
  // they came in.
  int count = frame[kLengthAt] - kEmptyLengthByte;
  const int inFrame = length - kHeaderLength - kTrailerLength;
  if (count > inFrame) count = inFrame;
  out->data = frame + kHeaderLength;
  out->dataLength = count > 0 ? count : 0;
}
