// The driver-side helpers (DriverLibrary, Channel, Request) against a
// stand-in driver that records what it is handed.
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

#include "fake_driver/fake_driver.h"
#include "host_fixture.h"
#include "hostcomm/requests.h"
#include "support/hex.h"

namespace {

using hostcomm::Channel;
using hostcomm::DriverLibrary;

class ChannelTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    std::string error;
    driver = DriverLibrary::Load(FAKE_DRIVER_PATH, &error);
    ASSERT_NE(driver, nullptr) << error;
    // A reference of our own keeps the library mapped after the host lets
    // go, so that what it recorded can still be read.
    self = ::dlopen(FAKE_DRIVER_PATH, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(self, nullptr);
    auto recordOf = reinterpret_cast<FakeDriverRecord* (*)()>(::dlsym(self, "FakeDriverRecordOf"));
    ASSERT_NE(recordOf, nullptr);
    seen = recordOf();
  }
  void TearDown() override {
    driver.reset();
    if (self != nullptr) ::dlclose(self);
    HostTest::TearDown();
  }

  std::unique_ptr<DriverLibrary> driver;
  void* self = nullptr;
  FakeDriverRecord* seen = nullptr;
};

TEST_F(ChannelTest, LoadHandsOverTheServiceAndReadsTheInformation) {
  EXPECT_EQ(seen->attaches, 1);
  EXPECT_EQ(seen->service, hostcomm::ServiceFunction());
  ASSERT_NE(driver->Info(), nullptr);
  EXPECT_STREQ(driver->Info()->title, "Fake driver");
  EXPECT_EQ(+seen->last.commandCode, kCmdDriverInfo);
}

TEST_F(ChannelTest, UnloadDetachesAndForgetsTheDriversTimers) {
  { Channel channel(*driver, "loop:a"); }  // starts a timer for 1000 ms
  driver.reset();
  EXPECT_EQ(seen->detaches, 1);
  hostcomm::Advance(2000);
  EXPECT_EQ(seen->timerChannel, 0);  // the timer of the unloaded driver never ran
}

TEST_F(ChannelTest, ARefusedAttachIsAnError) {
  ::setenv("FAKE_DRIVER_REFUSE", "1", 1);
  std::string error;
  auto second = DriverLibrary::Load(FAKE_DRIVER_PATH, &error);
  ::unsetenv("FAKE_DRIVER_REFUSE");
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(error.find("refused to load"), std::string::npos) << error;
  EXPECT_EQ(seen->detaches, 1);  // a refused attach is followed by its detach
}

TEST_F(ChannelTest, OpenHandsOverTheBlockUnitTableAndPortName) {
  Channel channel(*driver, "loop:bus", 8);
  EXPECT_EQ(channel.openResult(), 0);
  EXPECT_EQ(channel.slot(), 5);  // the slot the driver wrote into the request
  EXPECT_EQ(+seen->last.dataLength, sizeof(OpenParameters));
  EXPECT_EQ(+seen->open.unitCount, 8);
  const void* block = seen->open.channelBlock;
  const UnitRecord* units = seen->open.unitTable;
  EXPECT_NE(block, nullptr);
  EXPECT_EQ(units, channel.Units());
  EXPECT_STREQ(seen->open.portName, "loop:bus");
}

TEST_F(ChannelTest, APortNameLongerThanTheRecordHoldsIsRefusedWithItsLength) {
  // The record holds 115 characters and the terminator. A longer name is
  // never cut: the first 115 characters would name another device, and the
  // settings behind them would be lost. The driver is not asked.
  const struct {
    size_t length;
    bool opened;
  } cases[] = {{115, true}, {116, false}, {300, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    log_.clear();
    std::memset(&seen->last, 0, sizeof seen->last);
    const std::string name = "loop:" + std::string(c.length - 5, 'p');
    Channel channel(*driver, name);
    if (c.opened) {
      EXPECT_EQ(channel.openResult(), 0);
      EXPECT_EQ(std::string(seen->open.portName), name);
      EXPECT_EQ(channel.openError(), "");
      continue;
    }
    const std::string error = "the port name has " + std::to_string(c.length) +
                              " characters; the open record holds at most 115";
    EXPECT_NE(channel.openResult(), 0);
    EXPECT_EQ(channel.slot(), -1);
    EXPECT_EQ(channel.openError(), error);
    EXPECT_TRUE(Logged(error));
    EXPECT_EQ(+seen->last.commandCode, 0) << "the driver was asked";
    std::string built;
    EXPECT_EQ(hostcomm::requests::OpenChannel(nullptr, nullptr, 0, name, 0, &built), nullptr);
    EXPECT_EQ(built, error);
  }
}

TEST_F(ChannelTest, RequestsCarryTheirFieldsAndDataAndCountCompletions) {
  Channel channel(*driver, "loop:bus");
  auto unit = channel.InitUnit("3:7");
  EXPECT_STREQ(seen->address, "3:7");
  UnitParameters p;
  std::memcpy(&p, unit->data.data(), sizeof p);
  // The address text lives inside the request's own data area.
  EXPECT_GE(reinterpret_cast<const uint8_t*>(p.addressText), unit->data.data());
  EXPECT_LT(reinterpret_cast<const uint8_t*>(p.addressText), unit->data.data() + unit->data.size());

  auto read = channel.Read(2, 12, 1, 3, 0, 0x40, 4);
  // Packed fields: compared by value (the unary +), never bound by reference.
  const DCB& r = seen->last;
  EXPECT_EQ(+r.commandCode, kCmdRead);
  EXPECT_EQ(+r.channel, 5);
  EXPECT_EQ(+r.unit, 2);
  EXPECT_EQ(+r.index, 12);
  EXPECT_EQ(+r.group, 1);
  EXPECT_EQ(+r.subIndex, 3);
  EXPECT_EQ(+r.valueType, 0);
  EXPECT_EQ(+r.pointFlags, 0x40);
  EXPECT_EQ(+r.dataLength, 4);
  EXPECT_TRUE(read->Busy());

  auto write = channel.Write(2, 12, 1, 4, 0, {0x34, 0x12}, 15);
  EXPECT_EQ(+seen->last.commandCode, kCmdWrite);
  EXPECT_EQ(+seen->last.bitCount, 15);
  EXPECT_EQ(+seen->last.dataLength, 2);
  EXPECT_EQ(Hex(seen->data, 2), "34 12");

  // Completion as the driver does it.
  for (auto* q : {unit.get(), read.get(), write.get()}) {
    q->dcb.busy = 0;
    q->dcb.onComplete(&q->dcb);
  }
  EXPECT_EQ(read->completions, 1);
  EXPECT_EQ(write->completions, 1);
}

TEST_F(ChannelTest, StatisticsAndDebugTextsAreCopiedOut) {
  Channel channel(*driver, "loop:bus");
  const StatisticsRecord kept = channel.Statistics(false);
  EXPECT_EQ(kept.counters[3], 0);
  const StatisticsRecord reset = channel.Statistics(true);
  EXPECT_EQ(reset.counters[3], 1);
  EXPECT_STREQ(reset.names[0], "First");
  EXPECT_EQ(reset.names[2], nullptr);

  channel.SetDebug(2);
  EXPECT_EQ(+seen->last.unit, 2);
  const auto texts = channel.TakeDebug();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].text, "Packet from korvane: 001:002");
  EXPECT_EQ(Hex(texts[0].data), "10 1F 02");
  EXPECT_EQ(texts[1].text, "Packet from korvane: 001:002");
  EXPECT_TRUE(texts[1].data.empty());  // length 0: nothing copied
  EXPECT_TRUE(channel.TakeDebug().empty());
}

}  // namespace
