// The records a hex point shows: what the replies on the port carried, split
// into the slots of the scan list they answer once their message is whole.
#include "session/bus_tap.h"

#include <gtest/gtest.h>
#include <korvane_decode/frame.h>

namespace poll {
namespace {

using korvane_decode::Bytes;
using korvane_decode::ParameterTable;
using korvane_decode::PointId;

// Texts of 18 bytes at index 3, a 4-byte and a 2-byte raw record at index 4.
ParameterTable Table() {
  return ParameterTable::FromRows(
      {{"0x030000", "TX%u.%u"}, {"0x040074", "[4]%u.%u"}, {"0x040184", ""}});
}

// A data packet on the line: header from the packet type on, then the data.
// The driver is 0:10, the unit 1:5 (address word 0x0085).
Bytes Packet(bool fromUnit, uint8_t sequence, uint8_t command, uint8_t continuation,
             const Bytes& data) {
  const uint8_t unitLow = 0x85, unitHigh = 0x80;  // flag set: the unit is the source
  Bytes p = {2, sequence, static_cast<uint8_t>(13 + data.size()), 0x41, 0};
  if (fromUnit) {
    p.insert(p.end(), {0x0A, 0x00, unitLow, unitHigh, 0, 3, command, continuation});
  } else {
    p.insert(p.end(), {0x85, 0x80, 0x0A, 0x00, 0, 1, command, continuation});
  }
  p.insert(p.end(), {0xFF, 0xFF, 0xFF});
  p.insert(p.end(), data.begin(), data.end());
  return korvane_decode::FrameOf(p);
}

// The scan list 3/0.0 .. 3/5.0 (six texts) and 4/0.0 and 4/0.1.
Bytes ScanRequest() {
  Bytes data = {8};
  for (uint8_t g = 0; g < 6; ++g) data.insert(data.end(), {3, g, 0});
  data.insert(data.end(), {4, 0, 0, 4, 0, 1});
  return Packet(false, 17, 0x74, 0x80, data);
}

// Its reply data: byte 0 unused, six texts "text g", then the raw records.
Bytes ScanReplyData() {
  Bytes data = {0xEE};
  for (char g = '0'; g < '6'; ++g) {
    Bytes text(18, 0);
    const std::string s = std::string("text ") + g;
    std::copy(s.begin(), s.end(), text.begin());
    data.insert(data.end(), text.begin(), text.end());
  }
  data.insert(data.end(), {0x10, 0x27, 0x00, 0x00, 0x2A, 0x00});
  return data;
}

void Feed(BusTap& tap, bool written, const Bytes& bytes) { tap.Add(written, bytes, {}, 0); }

std::string RecordHex(const BusTap& tap, PointId point) {
  const auto record = tap.Record(1, 5, point);
  return record ? korvane_decode::Hex(*record) : "none";
}

TEST(BusTap, ScanListReplyOfTwoPacketsIsSplitAsOneMessage) {
  const ParameterTable table = Table();
  const Bytes data = ScanReplyData();  // 115 bytes: 111 in the first packet, 4 in the second
  ASSERT_EQ(data.size(), 115u);
  const Bytes first(data.begin(), data.begin() + 111);
  const Bytes second(data.begin() + 111, data.end());
  struct {
    const char* what;
    std::vector<Bytes> replies;
  } cases[] = {
      {"two packets",
       {Packet(true, 100, 0x74, 0x81, first), Packet(true, 101, 0x74, 0x00, second)}},
      // A repeated packet (its acknowledgement was lost) is not gathered twice.
      {"first packet repeated",
       {Packet(true, 100, 0x74, 0x81, first), Packet(true, 100, 0x74, 0x81, first),
        Packet(true, 101, 0x74, 0x00, second)}},
  };
  for (const auto& c : cases) {
    BusTap tap(&table);
    Feed(tap, true, ScanRequest());
    for (const Bytes& reply : c.replies) Feed(tap, false, reply);
    EXPECT_EQ(RecordHex(tap, {4, 0, 0}), "10 27 00 00") << c.what;
    EXPECT_EQ(RecordHex(tap, {4, 0, 1}), "2A 00") << c.what;
    EXPECT_EQ(RecordHex(tap, {3, 5, 0}), "74 65 78 74 20 35 00 00 00 00 00 00 00 00 00 00 00 00")
        << c.what;
  }
}

TEST(BusTap, MessageWithPacketsStillToComeStoresNothing) {
  const ParameterTable table = Table();
  const Bytes data = ScanReplyData();
  BusTap tap(&table);
  Feed(tap, true, ScanRequest());
  Feed(tap, false, Packet(true, 100, 0x74, 0x81, Bytes(data.begin(), data.begin() + 111)));
  EXPECT_EQ(RecordHex(tap, {3, 0, 0}), "none");
  EXPECT_EQ(RecordHex(tap, {4, 0, 0}), "none");
}

}  // namespace
}  // namespace poll
