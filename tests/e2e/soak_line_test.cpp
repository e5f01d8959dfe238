// The soak's TCP line drops its connection between two frames only, so that
// the frames it counts as delivered are the frames the driver receives. Every
// frame here comes in single bytes some milliseconds apart and the line drops
// after every frame: a frame's first 0x10 often goes out in the same poll as
// the end of the one before it, and a drop right after it would leave that
// 0x10 with the driver, which then finds the start marker of the first frame
// on the new connection where the line saw a doubled data 0x10.
#include "soak_line.h"

#include <string>
#include <vector>

#include "shared/sim_bus.h"

namespace e2e {
namespace {

const char kFaults[] = R"([{"fault": "split", "probability": 1, "maxChunk": 1, "gapMs": 20}])";

class SoakTcpLine : public SimBus {
 protected:
  void TearDown() override {
    hostcomm::SetPoll(0, nullptr);
    channel_.reset();
    soakLine_.reset();
    SimBus::TearDown();
  }

  void StartWithDropAfterEveryFrame() {
    const std::string json = "{\"database\": \"" + SimulatorDatabasePath() +
                             "\", \"seed\": 11, \"startTime\": \"2024-05-01T00:00:00Z\", "
                             "\"units\": [" +
                             UnitJson("1:5", 2, 0) + "], \"faults\": " + kFaults + "}";
    sim_ = std::make_unique<korvane_sim::Simulator>(korvane_sim::ParseConfig(json, "."));
    soakLine_ = MakeTcpLine(*sim_, 1, 0, 5);
    channel_ = std::make_unique<hostcomm::Channel>(*driver_, soakLine_->Port(), 16);
    ASSERT_EQ(channel_->openResult(), 0);
    ASSERT_EQ(channel_->Start(), 0);
    hostcomm::SetPoll(10, [this] {
      soakLine_->Pump();
      channel_->Poll();
    });
  }

  std::unique_ptr<SoakLine> soakLine_;
};

TEST_F(SoakTcpLine, DriverReceivesEveryFrameTheLineCountsAcrossDropsAfterEveryFrame) {
  StartWithDropAfterEveryFrame();
  auto init = channel_->InitUnit("1:5");
  ASSERT_TRUE(RunUntil([&] { return !init->Busy(); }, 60000));
  units_["1:5"] = init->dcb.unit;
  const Point point{"1:5", 1, 0, 0, 0, Form::Number};
  int answered = 0;
  for (int i = 0; i < 12; ++i) {
    auto read = Read(point);
    ASSERT_TRUE(RunUntil([&] { return !read->Busy(); }, 60000)) << "read " << i;
    if (Result(*read) == 0) ++answered;
    // Past the cached value's life, so that the next read goes to the bus.
    hostcomm::Advance(11000);
  }
  hostcomm::Advance(20000);

  const SoakLineCounters& line = soakLine_->counters();
  EXPECT_GT(answered, 0);
  EXPECT_GE(line.drops, 10u);
  EXPECT_EQ(uint64_t(uint32_t(Count(channel_->Statistics(), kStatPacketsReceived))),
            line.framesDelivered)
      << line.drops << " drops";
}

}  // namespace
}  // namespace e2e
