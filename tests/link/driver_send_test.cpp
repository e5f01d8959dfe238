// Data packets as the driver sends them on its own: the scheduler's requests
// numbered from 17 after the open, and the pace of the next request once a
// reply has answered the outstanding one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link_channel.h"
#include "support/hex.h"

namespace {

struct Sent {
  uint32_t at;
  std::string frame;
};

// Lets host time pass in 10 ms steps up to `until`, noting every write.
std::vector<Sent> WritesUntil(LinkChannel& d, uint32_t until) {
  std::vector<Sent> sent;
  while (hostcomm::Now() < until) {
    hostcomm::Advance(10);
    const std::string w = Hex(d.loop().PopWritten());
    if (!w.empty()) sent.push_back({hostcomm::Now(), w});
  }
  return sent;
}

// The unit-block read of unit 3:5 from 0:10 with the given sequence byte and
// its checksum.
std::string UnitBlockRead(const char* sequenceAndChecksum[2]) {
  return std::string("10 1F 02 ") + sequenceAndChecksum[0] +
         " 0D 41 00 85 81 0A 00 00 01 72 80 FF FF FF " + sequenceAndChecksum[1] + " 10 17";
}

TEST(DriverSendTest, RequestsAreNumberedFrom17AndPacedByTheReplies) {
  LinkChannel d;
  ASSERT_TRUE(d.open());
  auto init = d.channel().InitUnit("3:5");
  const char* first[2] = {"11", "5D"};
  const char* second[2] = {"12", "5E"};
  const char* third[2] = {"13", "5F"};

  const std::vector<Sent> one = WritesUntil(d, 300);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].at, 250u);
  EXPECT_EQ(one[0].frame, UnitBlockRead(first));

  // The unit answers at 300 ms; work was pending when the request went out.
  EXPECT_EQ(d.ReceiveHex("10 1F 02 40 0F 41 00 0A 00 85 01 00 01 72 80 FF FF FF 01 02 8D 10 17"),
            "10 1F 06 40 46 10 17");
  const std::vector<Sent> two = WritesUntil(d, 1000);
  ASSERT_EQ(two.size(), 1u) << "no resend of the answered request";
  EXPECT_EQ(two[0].at, 550u);
  EXPECT_EQ(two[0].frame, UnitBlockRead(second));

  // This one went out with nothing else wanted: the idle pace follows,
  // 250 ms times IdleSlowDown 6.
  EXPECT_EQ(d.ReceiveHex("10 1F 02 41 0F 41 00 0A 00 85 01 00 01 72 80 FF FF FF 01 02 8C 10 17"),
            "10 1F 06 41 47 10 17");
  const std::vector<Sent> three = WritesUntil(d, 3000);
  ASSERT_GE(three.size(), 1u);
  EXPECT_EQ(three[0].at, 1000u + 1500u);
  EXPECT_EQ(three[0].frame, UnitBlockRead(third));
}

}  // namespace
