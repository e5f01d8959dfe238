// Reception through the driver: bytes arrive at the far end of the channel's
// port, the host issues command 8, and the link acknowledgements come back.
// Frames handed on to reply dispatch are seen in "Unrequested packets": none
// of these packets answers a request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link_channel.h"
#include "records/host/host_records.h"
#include "support/hex.h"

namespace {

// Data packets from 3:5 to 0:10, as they travel (doubled), and the
// acknowledgements the driver owes them.
const std::string kFrame21 = "10 1F 02 21 0F 41 00 0A 00 85 01 00 01 6B 80 0C 00 02 01 02 04 10 17";
const std::string kAck21 = "10 1F 06 21 27 10 17";
const std::string kFrame22 = "10 1F 02 22 0F 41 00 0A 00 85 01 00 01 6B 80 0C 00 02 03 04 03 10 17";
const std::string kAck22 = "10 1F 06 22 24 10 17";
// Three data bytes 10 17 05: the length byte and the data 0x10 are doubled.
const std::string kFrame23 =
    "10 1F 02 23 10 10 41 00 0A 00 85 01 00 01 6B 80 0C 00 02 10 10 17 05 18 10 17";
const std::string kAck23 = "10 1F 06 23 25 10 17";
// Checksum 0x10.
const std::string kFrame24 =
    "10 1F 02 24 0F 41 00 0A 00 85 01 00 01 6B 80 0C 00 02 20 32 10 10 10 17";
const std::string kAck24 = "10 1F 06 24 22 10 17";
// No data: the shortest data packet, 21 bytes.
const std::string kFrame26 = "10 1F 02 26 0D 41 00 0A 00 85 01 00 01 6B 80 0C 00 02 02 10 17";
const std::string kAck26 = "10 1F 06 26 20 10 17";
// Checksum wrong (0xFF in place of 0x00).
const std::string kBadChecksum =
    "10 1F 02 25 0F 41 00 0A 00 85 01 00 01 6B 80 0C 00 02 01 02 FF 10 17";
// Good but short: 7 and 18 bytes, no packet header to dispatch.
const std::string kFrame7 = "10 1F 02 30 32 10 17";
const std::string kAck30 = "10 1F 06 30 36 10 17";
const std::string kFrame18 = "10 1F 02 31 40 41 42 43 44 45 46 47 48 49 4A 78 10 17";
const std::string kAck31 = "10 1F 06 31 37 10 17";

struct Step {
  std::string read;     // bytes that arrive before this poll
  std::string written;  // what the driver answers on this poll
};

struct ReceptionCase {
  const char* what;
  std::vector<Step> steps;
  int32_t packetsReceived;
  int32_t dispatched;
  // What reception threw away, as fixture::Text spells it.
  const char* discarded = fixture::kNothingDiscarded;
};

std::string Cat(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() || p.empty() ? "" : " ") + p;
  return out;
}

TEST(ReceptionTest, FramesAreCutCheckedAndAcknowledged) {
  const ReceptionCase cases[] = {
      {"one frame", {{kFrame21, kAck21}}, 1, 1},
      {"two frames in one read, acknowledged in order",
       {{Cat({kFrame21, kFrame22}), Cat({kAck21, kAck22})}},
       2,
       2},
      {"a frame split inside its header",
       {{kFrame21.substr(0, 14), ""}, {kFrame21.substr(15), kAck21}},
       1,
       1},
      {"a frame split between the two end-marker bytes",
       {{kFrame21.substr(0, kFrame21.size() - 3), ""}, {"17", kAck21}},
       1,
       1},
      {"a frame split inside a doubled 0x10",
       {{kFrame23.substr(0, 15), ""}, {kFrame23.substr(15), kAck23}},
       1,
       1},
      {"a split frame followed by a whole one",
       {{kFrame21.substr(0, 20), ""},
        {Cat({kFrame21.substr(20), kFrame22}), Cat({kAck21, kAck22})}},
       2,
       2},
      {"noise before the start marker, ending in 0x10",
       {{Cat({"00 55 AA 17 10", kFrame21}), kAck21}},
       1,
       1,
       "checksum 0 short 0 framing 0 resync 1 overflow 0 read 0"},
      {"noise without a start marker is emptied, the next frame is handled",
       {{"01 02 10 17 10 03 1F", ""}, {kFrame21, kAck21}},
       1,
       1,
       "checksum 0 short 0 framing 0 resync 1 overflow 0 read 0"},
      {"0x10 0x17 inside the data does not end the frame", {{kFrame23, kAck23}}, 1, 1},
      {"a checksum of 0x10 is recognised", {{kFrame24, kAck24}}, 1, 1},
      {"the 21-byte empty packet is dispatched", {{kFrame26, kAck26}}, 1, 1},
      {"an unpaired 0x10 drops the frame through its end marker",
       {{Cat({"10 1F 02 40 10 41 10 17", kFrame21}), kAck21}},
       1,
       1,
       "checksum 0 short 0 framing 1 resync 0 overflow 0 read 0"},
      {"a frame of 5 bytes is dropped silently",
       {{Cat({"10 1F 05 10 17", kFrame21}), kAck21}},
       1,
       1,
       "checksum 0 short 1 framing 0 resync 0 overflow 0 read 0"},
      {"frames of 7 and 18 bytes are acknowledged and counted, not dispatched",
       {{Cat({kFrame7, kFrame18}), Cat({kAck30, kAck31})}},
       2,
       0},
      {"a wrong checksum is counted, neither acknowledged nor dispatched",
       {{Cat({kBadChecksum, kFrame22}), kAck22}},
       2,
       1,
       "checksum 1 short 0 framing 0 resync 0 overflow 0 read 0"},
      {"a received link acknowledgement is counted and not answered",
       {{Cat({"10 1F 06 16 10 10 10 17", kFrame22}), kAck22}},
       2,
       1},
  };
  for (const ReceptionCase& c : cases) {
    SCOPED_TRACE(c.what);
    LinkChannel d;
    ASSERT_TRUE(d.open());
    for (const Step& s : c.steps) EXPECT_EQ(d.ReceiveHex(s.read), s.written);
    EXPECT_EQ(d.Stat(kStatPacketsReceived), c.packetsReceived);
    EXPECT_EQ(d.Stat(kStatUnrequestedPackets), c.dispatched);
    EXPECT_EQ(fixture::Text(d.Link()), c.discarded);
  }
}

TEST(ReceptionTest, InbufferMaxKeepsTheHighestFill) {
  LinkChannel d;
  ASSERT_TRUE(d.open());
  d.ReceiveHex("01 02 03 04 05 06 07 08 09 0A");  // counted before it is thrown away
  EXPECT_EQ(d.Stat(kStatInbufferMax), 10);
  EXPECT_EQ(fixture::Text(d.Link()), "checksum 0 short 0 framing 0 resync 1 overflow 0 read 0");
  d.ReceiveHex("10 1F 02");  // a partial frame stays in the buffer
  EXPECT_EQ(d.Stat(kStatInbufferMax), 10);
  d.ReceiveHex("21 0F 41 00 0A 00 85 01 00 01 6B");  // 3 + 11 bytes held
  EXPECT_EQ(d.Stat(kStatInbufferMax), 14);
  d.ReceiveHex("");  // a read that delivers nothing changes nothing
  EXPECT_EQ(d.Stat(kStatInbufferMax), 14);
  EXPECT_EQ(d.ReceiveHex("80 0C 00 02 01 02 04 10 17"), kAck21);
  EXPECT_EQ(d.Stat(kStatInbufferMax), 23);
}

TEST(ReceptionTest, FullBufferIsDiscardedAtTheNextPoll) {
  LinkChannel d;
  ASSERT_TRUE(d.open());
  // A start marker and 4094 more bytes without an end: the buffer fills.
  std::vector<uint8_t> flood(4096, 0x41);
  flood[0] = 0x10;
  flood[1] = 0x1F;
  d.loop().Inject(flood);
  d.loop().Inject(FromHex(kFrame21));
  d.channel().Poll();
  EXPECT_EQ(Hex(d.loop().PopWritten()), "");
  EXPECT_EQ(d.Stat(kStatInbufferMax), 4096);
  EXPECT_EQ(fixture::Text(d.Link()), fixture::kNothingDiscarded);
  // The next poll throws the full buffer away and reads the frame behind it.
  d.channel().Poll();
  EXPECT_EQ(Hex(d.loop().PopWritten()), kAck21);
  EXPECT_EQ(d.Stat(kStatPacketsReceived), 1);
  EXPECT_EQ(fixture::Text(d.Link()), "checksum 0 short 0 framing 0 resync 0 overflow 1 read 0");
}

}  // namespace
