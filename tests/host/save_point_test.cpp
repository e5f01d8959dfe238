// Save points of the host: the clock, the timers, the ports and the
// configuration put back as they were, and the clock moved to a timer.
#include <cstring>

#include "host_fixture.h"
#include "records/host/hostcomm.h"

namespace {

std::vector<uint32_t> fired;
void Record(int16_t) { fired.push_back(hostcomm::Now()); }

class SavePointTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    fired.clear();
    service_ = hostcomm::ServiceFunction();
  }
  int16_t Create() { return static_cast<int16_t>(service_(kSvcTimerCreate, 0, Record)); }
  void Start(int16_t id, int32_t ms) { service_(kSvcTimerStart, id, ms); }
  HostService service_ = nullptr;
};

TEST_F(SavePointTest, RestorePutsBackClockTimersPortsAndConfiguration) {
  const int16_t timer = Create();
  hostcomm::Advance(100);
  Start(timer, 400);  // due at 500
  hostcomm::SetProfile("KORVANE", "CacheLiveTime", "20000");
  int16_t kept = 0;
  uint16_t word = 0;
  ASSERT_EQ(PortOpen("loop:save", &kept, &word), 0);
  const hostcomm::SavePoint saved;

  hostcomm::Advance(600);
  EXPECT_EQ(fired, (std::vector<uint32_t>{500}));
  const int16_t later = Create();
  Start(later, 50);
  int16_t added = 0;
  ASSERT_EQ(PortOpen("loop:other", &added, &word), 0);
  hostcomm::SetProfile("KORVANE", "CacheLiveTime", "90000");
  hostcomm::SetProfile("KORVANE", "IdleSlowDown", "2");
  hostcomm::Loop("save")->Inject({1, 2, 3});
  const uint8_t out[] = {4, 5};
  PortWrite(kept, out, sizeof out);

  saved.Restore();
  EXPECT_EQ(hostcomm::Now(), 100u);
  EXPECT_STREQ(ProfileGetString("KORVANE", "CacheLiveTime", ""), "20000");
  EXPECT_STREQ(ProfileGetString("KORVANE", "IdleSlowDown", "none"), "none");
  uint8_t buffer[8];
  uint16_t count = sizeof buffer;
  EXPECT_EQ(PortRead(kept, buffer, &count), 0);  // the port of before is still open
  EXPECT_EQ(count, 0u);                          // and empty in both directions
  EXPECT_TRUE(hostcomm::Loop("save")->PopWritten().empty());
  count = sizeof buffer;
  EXPECT_NE(PortRead(added, buffer, &count), 0);  // the port opened since is gone
  // The timer fires at its due time again; the one created since never does.
  fired.clear();
  hostcomm::Advance(1000);
  EXPECT_EQ(fired, (std::vector<uint32_t>{500}));
}

TEST_F(SavePointTest, AdvanceToNextTimerFiresTheEarliestAndNothingWithoutOne) {
  EXPECT_FALSE(hostcomm::AdvanceToNextTimer());
  EXPECT_EQ(hostcomm::Now(), 0u);
  const int16_t a = Create(), b = Create();
  Start(a, 700);
  Start(b, 300);
  EXPECT_TRUE(hostcomm::AdvanceToNextTimer());
  EXPECT_EQ(hostcomm::Now(), 300u);
  EXPECT_EQ(fired, (std::vector<uint32_t>{300}));
  EXPECT_TRUE(hostcomm::AdvanceToNextTimer());
  EXPECT_EQ(fired, (std::vector<uint32_t>{300, 700}));
  EXPECT_FALSE(hostcomm::AdvanceToNextTimer());
  EXPECT_EQ(hostcomm::Now(), 700u);
}

}  // namespace
