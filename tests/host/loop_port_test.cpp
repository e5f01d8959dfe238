// Ports by name, and the loop port that tests and the simulator sit behind.
#include "host_fixture.h"
#include "records/host/hostcomm.h"
#include "support/hex.h"

namespace {

std::vector<int16_t> received;
void OnReceive(int16_t channel) { received.push_back(channel); }

class LoopPortTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    received.clear();
    ASSERT_EQ(PortOpen("loop:bus", &handle, &word), 0);
    end = hostcomm::Loop("bus");
  }
  std::string Read(uint16_t room = 64) {
    uint8_t buffer[64];
    uint16_t count = room;
    EXPECT_EQ(PortRead(handle, buffer, &count), 0);
    return Hex(buffer, count);
  }

  int16_t handle = 0;
  uint16_t word = 0;
  std::shared_ptr<hostcomm::LoopEnd> end;
};

TEST_F(LoopPortTest, BytesTravelBothWays) {
  EXPECT_TRUE(end->Open());
  EXPECT_EQ(PortStart(&handle), 0);
  const auto frame = FromHex("10 1F 06 16 10 10 10 17");
  EXPECT_EQ(PortWrite(handle, frame.data(), static_cast<uint16_t>(frame.size())), 8);
  EXPECT_EQ(Hex(end->PopWritten()), "10 1F 06 16 10 10 10 17");
  EXPECT_EQ(Hex(end->PopWritten()), "");

  end->Inject(FromHex("01 02 03 04 05"));
  EXPECT_EQ(Read(3), "01 02 03");  // no more than the room
  EXPECT_EQ(Read(), "04 05");
  EXPECT_EQ(Read(), "");  // nothing waiting: success, no bytes
}

TEST_F(LoopPortTest, WritesGoToTheSimulatorWhenItListens) {
  std::vector<std::string> seen;
  end->OnWrite([&](const hostcomm::Bytes& b) { seen.push_back(Hex(b)); });
  const uint8_t bytes[] = {0xAA, 0xBB};
  PortWrite(handle, bytes, 2);
  EXPECT_EQ(seen, (std::vector<std::string>{"AA BB"}));
  EXPECT_EQ(Hex(end->PopWritten()), "");
  end->OnWrite(nullptr);
  PortWrite(handle, bytes, 1);
  EXPECT_EQ(Hex(end->PopWritten()), "AA");
}

TEST_F(LoopPortTest, LimitedWritesAndFailedReads) {
  const auto frame = FromHex("10 1F 06 16 10 17");
  end->LimitWrites(4);
  EXPECT_EQ(PortWrite(handle, frame.data(), 6), 4);
  EXPECT_EQ(PortWrite(handle, frame.data(), 2), 2);
  EXPECT_EQ(Hex(end->PopWritten()), "10 1F 06 16 10 1F");
  end->LimitWrites(0);
  EXPECT_EQ(PortWrite(handle, frame.data(), 6), 0);
  end->LimitWrites(-1);
  EXPECT_EQ(PortWrite(handle, frame.data(), 6), 6);

  end->Inject({0x42});
  end->FailNextRead(hostcomm::kPortReadFailed);
  uint8_t buffer[8];
  uint16_t count = sizeof buffer;
  EXPECT_EQ(PortRead(handle, buffer, &count), hostcomm::kPortReadFailed);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Read(), "42");  // only the next read failed; no byte lost

  end->FailStart(hostcomm::kPortConnectFailed);
  EXPECT_EQ(PortStart(&handle), hostcomm::kPortConnectFailed);
}

TEST_F(LoopPortTest, ParametersAreSharedWithTheFarEnd) {
  char value[kPortParameterSize];
  PortGetParameter(handle, "BOARDTYPE", value);
  EXPECT_STREQ(value, "LOOP");
  end->SetParameter("BOARDTYPE", "TCPIP");
  PortGetParameter(handle, "BOARDTYPE", value);
  EXPECT_STREQ(value, "TCPIP");
  PortSetParameter(handle, "TCP_NODELAY", "1");
  EXPECT_EQ(end->Parameter("TCP_NODELAY"), "1");
  PortGetParameter(handle, "NO_SUCH_SETTING", value);
  EXPECT_STREQ(value, "");
  end->SetParameter("LONG", std::string(300, 'x'));
  PortGetParameter(handle, "LONG", value);
  EXPECT_EQ(std::string(value), std::string(kPortParameterSize - 1, 'x'));
}

TEST_F(LoopPortTest, TheReceiverIsCalledFromTheStepNotFromInject) {
  ASSERT_EQ(PortSetReceiver(handle, OnReceive, 5, 1), 0);
  end->Inject({1});
  EXPECT_TRUE(received.empty());
  hostcomm::Advance(0);
  EXPECT_EQ(received, (std::vector<int16_t>{5}));
  Read();
  hostcomm::Advance(10);
  EXPECT_EQ(received.size(), 1u);  // nothing waiting, no call
  ASSERT_EQ(PortSetReceiver(handle, nullptr, 5, 1), 0);
  end->Inject({2});
  hostcomm::Advance(10);
  EXPECT_EQ(received.size(), 1u);
}

TEST_F(LoopPortTest, BadNamesAndHandlesGiveErrorCodes) {
  struct Case {
    const char* name;
    int16_t code;
  } cases[] = {
      {"com1", hostcomm::kPortUnknownKind},
      {"", hostcomm::kPortUnknownKind},
      {"loop:", hostcomm::kPortBadName},
      {"tcp:127.0.0.1", hostcomm::kPortBadName},
      {"tcp:127.0.0.1:99999", hostcomm::kPortBadName},
      {"tcp::502", hostcomm::kPortBadName},
      {"serial:/dev/null:9600-9X1", hostcomm::kPortBadName},
      {"serial:/dev/null:9600-8N", hostcomm::kPortBadName},
      {"serial:/dev/null:12345-8N1", hostcomm::kPortBadName},
      {"serial:/no/such/device", hostcomm::kPortOpenFailed},
      {"serial:/dev/null", hostcomm::kPortOpenFailed},  // not a serial device
  };
  for (const auto& c : cases) {
    int16_t h = -1;
    EXPECT_EQ(PortOpen(c.name, &h, nullptr), c.code) << c.name;
    EXPECT_EQ(h, -1) << c.name;
    EXPECT_TRUE(Logged(hostcomm::PortErrorText(c.code))) << c.name;
  }
  int16_t bad = 999;
  uint8_t buffer[4];
  uint16_t count = 4;
  EXPECT_EQ(PortRead(bad, buffer, &count), hostcomm::kPortNotOpen);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(PortWrite(bad, buffer, 4), 0);
  EXPECT_EQ(PortStart(&bad), hostcomm::kPortNotOpen);
  EXPECT_EQ(PortSetReceiver(bad, OnReceive, 0, 1), hostcomm::kPortNotOpen);
}

}  // namespace
