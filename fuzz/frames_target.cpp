// Well-framed data packets built from the input, so that fuzzing gets past
// the link checks into reply dispatch, scan-list replies, write
// acknowledgements and alarm events. Replies can answer the request the
// driver actually sent last.
//
// Input: a run of records, each
//   flags: bit 0 answer the driver's last request (addresses, command, index,
//          group and sub-index taken from it); bit 1 an alarm event from unit
//          3:5 or 3:6; bit 2 repeat the previous sequence number; bit 3 let
//          host time pass first (the next byte times 10 ms); bits 5-7 the
//          number of packets still to follow in the message
//   11 header bytes: sequence (with bit 7 set, XORed into the running
//          number), variant, source word low and high byte,
//          reference, mode, command, continuation (bit 7), index, group,
//          sub-index
//   the data length (taken modulo 112) and the data bytes.
// Missing bytes at the end count as 0; at most 16 records are read, and host
// time passes 1.1 s at the end: one cache-timer pass answers from what the
// replies stored (time-outs and resends are reached through the records'
// own waits).
#include <cstddef>
#include <cstdint>

#include "fuzz_bus.h"
#include "input_reader.h"

namespace {

using fuzz::Reader;

constexpr uint8_t kOwnLow = 0x0A, kOwnHigh = 0x00;  // 0:10, the default DHCaddress
constexpr uint8_t kAlarmEvent = 0x8F;
constexpr uint8_t kScanList = 0x74;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  fuzz::Bus bus;
  bus.Advance(300);  // the scheduler sends its first request
  uint8_t sequence = 17;
  bool continuing = false;
  int records = 0;
  while (in.more() && records++ < 16) {
    const uint8_t flags = in.next();
    if ((flags & 8) != 0) bus.Advance(10u * in.next());
    uint8_t h[11];
    for (uint8_t& b : h) b = in.next();
    if ((flags & 4) == 0) sequence = static_cast<uint8_t>(sequence < 255 ? sequence + 1 : 17);
    const uint8_t seq = static_cast<uint8_t>(sequence ^ (h[0] & 0x80 ? h[0] : 0));

    fuzz::Bytes body = {2,    seq,  0,    h[1], 0,    kOwnLow, kOwnHigh, h[2],
                        h[3], h[4], h[5], h[6], h[7], h[8],    h[9],     h[10]};
    const fuzz::Bytes& request = bus.LastRequest();
    if ((flags & 1) != 0 && request.size() >= 16) {
      body[3] = request[3];  // variant
      body[7] = request[5];  // our source is the request's destination
      body[8] = request[6];
      body[10] = request[11] == kScanList ? 3 : request[10];
      body[11] = request[11];
      body[13] = request[13];
      body[14] = request[14];
      body[15] = request[15];
    }
    if ((flags & 2) != 0) {
      body[7] = (h[3] & 1) != 0 ? 0x86 : 0x85;  // 3:6 or 3:5
      body[8] = 0x01;
      body[10] = 3;
      body[11] = kAlarmEvent;
    }
    // An answer starts a message unless the record before announced more
    // packets; other packets take bit 7 from the input.
    const uint8_t first = (flags & 1) != 0 ? (continuing ? 0 : 0x80) : (h[7] & 0x80);
    body[12] = static_cast<uint8_t>(first | (flags >> 5));
    continuing = (flags >> 5) != 0;
    const size_t length = in.next() % 112;
    body.resize(body.size() + length);
    in.fill(body.data() + body.size() - length, length);
    body[2] = static_cast<uint8_t>(length + 13);

    const fuzz::Bytes frame = fuzz::Frame(body);
    bus.Receive(frame.data(), frame.size());
  }
  bus.Advance(1100);
  return 0;
}
