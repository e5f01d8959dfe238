// The simulator behind a loop port of the host stand-in, reached through the
// host's port library as the driver reaches its port, on the virtual clock.
#include "korvane_sim/loop_adapter.h"

#include <gtest/gtest.h>

#include "hostcomm/host.h"
#include "records/host/hostcomm.h"
#include "sim_fixture.h"
#include "support/hex.h"

using namespace korvane_sim;

namespace {

const char* const kRead = "10 1F 02 11 0D 41 00 85 80 0A 00 00 01 6B 80 0C 00 00 B6 10 17";
const char* const kAnswer =
    "10 1F 06 11 17 10 17 "
    "10 1F 02 11 15 41 00 0A 00 85 80 00 03 6B 80 0C 00 00 00 00 00 00 B0 02 00 00 1E 10 17";

struct LoopPort {
  LoopPort() {
    hostcomm::Reset(hostcomm::ClockKind::Virtual);
    PortLibraryOpen(0, 0, 0, 0, 0);
  }
  void Open(const char* name) {
    uint16_t word = 0;
    ASSERT_EQ(PortOpen(name, &handle, &word), 0);
    ASSERT_EQ(PortStart(&handle), 0);
  }
  void Write(const std::string& hex) {
    const auto bytes = FromHex(hex);
    ASSERT_EQ(PortWrite(handle, bytes.data(), static_cast<uint16_t>(bytes.size())),
              static_cast<int16_t>(bytes.size()));
  }
  std::string Read() {
    uint8_t buffer[512];
    uint16_t count = sizeof buffer;
    EXPECT_EQ(PortRead(handle, buffer, &count), 0);
    return Hex(buffer, count);
  }
  ~LoopPort() { hostcomm::Reset(); }
  int16_t handle = -1;
};

TEST(SimLoop, AnswersDuringTheWrite) {
  LoopPort port;
  Simulator sim(SmallConfig(), SmallDatabase());
  LoopAdapter adapter(sim, "simtest");
  port.Open("loop:simtest");
  port.Write(kRead);
  EXPECT_EQ(port.Read(), kAnswer);
}

TEST(SimLoop, TimedOutputWaitsForThePump) {
  LoopPort port;
  Config config = SmallConfig();
  config.faults.push_back(ParseFaultRule("delay:ms=120"));
  Simulator sim(std::move(config), SmallDatabase());
  LoopAdapter adapter(sim, "simtest");
  hostcomm::SetPoll(10, [&adapter] { adapter.Pump(); });
  port.Open("loop:simtest");
  hostcomm::Advance(1000);
  port.Write(kRead);
  EXPECT_EQ(port.Read(), "10 1F 06 11 17 10 17");
  EXPECT_EQ(adapter.NextDue(), 1120u);
  hostcomm::Advance(110);
  EXPECT_EQ(port.Read(), "");
  hostcomm::Advance(10);
  EXPECT_EQ(port.Read().substr(0, 11), "10 1F 02 11");
}

TEST(SimLoop, DetachesWhenGone) {
  LoopPort port;
  {
    Simulator sim(SmallConfig(), SmallDatabase());
    LoopAdapter adapter(sim, "simtest");
  }
  port.Open("loop:simtest");
  port.Write(kRead);
  // Nobody answers; the bytes wait on the loop for a test to take them.
  EXPECT_EQ(port.Read(), "");
  EXPECT_EQ(Hex(hostcomm::Loop("simtest")->PopWritten()), kRead);
}

}  // namespace
