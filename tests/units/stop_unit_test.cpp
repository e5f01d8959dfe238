// StopUnit (command 10) through the driver library: the scan-list delete on
// the bus, the pause after it, and the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/driver_fixture.h"
#include "support/hex.h"
#include "support/packed.h"

namespace {

class StopUnitTest : public harness::DriverFixture {
 protected:
  std::unique_ptr<hostcomm::Request> Stop(int16_t unit) {
    auto r = Ch().Make(kCmdStopUnit, 0);
    r->dcb.unit = unit;
    Ch().Submit(*r);
    return r;
  }
};

// Own address 0:10 by default; the channel has sent nothing before, so the
// first packet is number 0x11. The g mark does not change the variant.
TEST_F(StopUnitTest, ScanListDeleteGoesOutAndThePauseFollows) {
  Set("ScanListDeleteAtShutDown", "1");
  Open(4, false);
  auto a = Ch().InitUnit("1:5");
  auto b = Ch().InitUnit("2:9g");
  ASSERT_EQ(Port()->PopWritten().size(), 0u);

  auto stop = Stop(0);
  EXPECT_EQ(harness::Val(stop->dcb.result), 0);
  EXPECT_EQ(stop->completions, 1);
  EXPECT_EQ(Hex(Port()->PopWritten()),
            "10 1F 02 11 0D 41 00 85 80 0A 80 00 00 8B 80 37 FE FF ED 10 17");
  EXPECT_EQ(hostcomm::Sleeps(), (std::vector<uint32_t>{1500}));
  EXPECT_EQ(harness::Val(Ch().Units()[0].flags), 0u);

  Stop(1);
  EXPECT_EQ(Hex(Port()->PopWritten()),
            "10 1F 02 12 0D 41 00 09 81 0A 80 00 00 8B 80 37 FE FF 63 10 17");
  EXPECT_EQ(hostcomm::Sleeps(), (std::vector<uint32_t>{1500, 1500}));
  // The delete is not a request: nothing counts it.
  EXPECT_EQ(Counter(kStatSentPackets), 0);
}

TEST_F(StopUnitTest, PauseFollowsOnlyAPositiveSetting) {
  const struct {
    const char* sleep;
    std::vector<uint32_t> sleeps;
  } cases[] = {{"250", {250}}, {"0", {}}, {"-1", {}}, {"-5000", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("SleepAtShutDown ") + c.sleep);
    const size_t before = hostcomm::Sleeps().size();
    Set("ScanListDeleteAtShutDown", "1");
    Set("SleepAtShutDown", c.sleep);
    Open(4, false);
    auto unit = Ch().InitUnit("1:5");
    auto stop = Stop(0);
    EXPECT_EQ(harness::Val(stop->dcb.result), 0);
    EXPECT_EQ(Port()->PopWritten().size(), 21u);
    const auto& sleeps = hostcomm::Sleeps();
    EXPECT_EQ(
        std::vector<uint32_t>(sleeps.begin() + static_cast<std::ptrdiff_t>(before), sleeps.end()),
        c.sleeps);
    channel_.reset();
  }
}

TEST_F(StopUnitTest, WithoutTheSettingNothingIsSentAndNobodyWaits) {
  Open(4, false);
  auto unit = Ch().InitUnit("1:5");
  auto stop = Stop(0);
  EXPECT_EQ(harness::Val(stop->dcb.result), 0);
  EXPECT_EQ(harness::Val(Ch().Units()[0].flags), 0u);
  EXPECT_TRUE(Port()->PopWritten().empty());
  EXPECT_TRUE(hostcomm::Sleeps().empty());
  // The unit's waiting request and its element stay.
  EXPECT_TRUE(unit->Busy());
}

TEST_F(StopUnitTest, UnitNotInUseOrOutsideTheTableGives22AndSendsNothing) {
  Set("ScanListDeleteAtShutDown", "1");
  Open(4, false);
  auto unit = Ch().InitUnit("1:5");
  Stop(0);
  Port()->PopWritten();
  const int16_t units[] = {0, 1, 4, -1, -32768, 200};
  for (int16_t u : units) {
    SCOPED_TRACE("unit " + std::to_string(u));
    auto stop = Stop(u);
    EXPECT_FALSE(stop->Busy());
    EXPECT_EQ(stop->completions, 1);
    EXPECT_EQ(harness::Val(stop->dcb.result), kResultBadUnit);
    EXPECT_EQ(harness::Val(stop->dcb.hostResult), kHostError);
  }
  EXPECT_TRUE(Port()->PopWritten().empty());
  EXPECT_EQ(hostcomm::Sleeps().size(), 1u);
}

}  // namespace
