// A 36-point scan list end to end: 36 reads entering, the scheduler sending
// the scan-list read, the unit's acknowledgement and reply received, cut and
// dispatched, and the cache-timer pass answering the 36 reads. The counter
// wire_share_pct is the driver's CPU time as a share of the time the request,
// the reply and both acknowledgements take on the line at 115200 baud.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_channel.h"
#include "entry/driver_entry.h"
#include "korvane_bus/framing.h"
#include "link/link.h"
#include "transaction/transaction.h"

namespace bench {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr double kBitsPerByte = 10;  // start bit, 8 data bits, stop bit
constexpr double kBaud = 115200;

// The acknowledgement of sequence number seq.
Bytes Ack(uint8_t seq) {
  const uint8_t packet[] = {korvane_bus::kLinkAckType, seq};
  return korvane_bus::FramePacket(packet);
}

// Unit 1:1's scan-list reply to the driver at 0:10.
Bytes ScanListReply(uint8_t seq, const Bytes& data) {
  constexpr uint16_t kFromUnit = (1 & 0x7F) | (1 << 7) | 0x8000;  // from 1:1
  Bytes packet{korvane_bus::kDataPacketType,
               seq,
               static_cast<uint8_t>(korvane_bus::kLengthBase + data.size()),
               korvane_bus::kVariantPlain,
               0,
               10,  // to 0:10
               0,
               kFromUnit & 0xFF,
               kFromUnit >> 8,
               0,
               3,
               0x74,
               0x80,
               0xFF,
               0xFF,
               0xFF};
  packet.insert(packet.end(), data.begin(), data.end());
  return korvane_bus::FramePacket(packet);
}

void ScanListTransaction(benchmark::State& state) {
  BenchChannel one;
  // Unit 0 (1:1), points 0, 40, 80, ...: 36 parameters of index 12.
  std::vector<std::unique_ptr<hostcomm::Request>> requests;
  for (int k = 0; k < 36; ++k) {
    const Point p = PointOf(k * kUnits);
    auto r = std::make_unique<hostcomm::Request>(kCmdRead, one.slot(), 4);
    r->dcb.unit = p.unit;
    r->dcb.index = p.index;
    r->dcb.group = p.group;
    r->dcb.subIndex = p.subIndex;
    r->dcb.pointFlags = kScanListFlag;
    r->dcb.valueType = 1;
    r->dcb.bitCount = 15;
    requests.push_back(std::move(r));
  }
  for (auto& r : requests) Driver(&r->dcb);
  RequestTimer(one.slot());
  ChannelState* ch = one.ch();
  if (ch->transaction.scanCount != 36) {
    state.SkipWithError("the scheduler did not send a 36-point scan list");
    return;
  }
  Bytes data{36};
  for (int i = 0; i < 36; ++i) {
    for (int b = 0; b < ch->transaction.scanSize[i]; ++b)
      data.push_back(static_cast<uint8_t>(i + b));
  }
  const Bytes replies[2] = {ScanListReply(1, data), ScanListReply(2, data)};
  const Bytes unitAck = Ack(ch->link.txSequence);
  const size_t requestBytes = one.loop().PopWritten().size();
  one.loop().Inject(unitAck);
  one.loop().Inject(replies[1]);
  ReceiveNotification(one.slot());
  CacheTimer(one.slot(), LetGoOfElement);
  const size_t driverAckBytes = one.loop().PopWritten().size();
  if (Stat(ch, kStatOutstandingDcbs) != 0) {
    state.SkipWithError("the reply did not answer the reads");
    return;
  }
  const double wireSeconds =
      static_cast<double>(requestBytes + driverAckBytes + unitAck.size() + replies[0].size()) *
      kBitsPerByte / kBaud;

  int turn = 0;
  for (auto _ : state) {
    for (auto& r : requests) Driver(&r->dcb);
    RequestTimer(one.slot());
    state.PauseTiming();
    one.loop().PopWritten();
    one.loop().Inject(unitAck);
    one.loop().Inject(replies[turn]);
    turn ^= 1;
    state.ResumeTiming();
    ReceiveNotification(one.slot());
    CacheTimer(one.slot(), LetGoOfElement);
  }
  if (Stat(ch, kStatOutstandingDcbs) != 0) state.SkipWithError("a read still waits");
  state.counters["wire_ms"] = wireSeconds * 1000;
  state.counters["wire_share_pct"] =
      benchmark::Counter(wireSeconds / 100, benchmark::Counter::kIsIterationInvariantRate |
                                                benchmark::Counter::kInvert);
}
BENCHMARK(ScanListTransaction)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace bench
