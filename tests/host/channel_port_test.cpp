// The ports of channels: the host closes the port that a channel's
// OpenChannel opened when the channel's CloseChannel completes, and the port
// of an OpenChannel that fails, so that opening and closing channels never
// piles up sockets, devices or loop ends. Against the real driver.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "host_fixture.h"
#include "support/unit_type_database.h"

namespace {

using hostcomm::Channel;
using hostcomm::DriverLibrary;

class ChannelPortTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    const std::string dir = OwnDirectory();
    ASSERT_TRUE(WriteUnitTypeDatabase(dir, {{12, 0, 1, 3, "AB%U.%U"}}));
    hostcomm::SetProfile("HOST", "BIN", dir);
    std::string error;
    driver = DriverLibrary::Load(KORVANE_DRIVER_PATH, &error);
    ASSERT_NE(driver, nullptr) << error;
  }
  void TearDown() override {
    driver.reset();
    HostTest::TearDown();
  }

  static size_t OpenDescriptors() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
      ++n;
    }
    return n;
  }

  std::unique_ptr<DriverLibrary> driver;
};

TEST_F(ChannelPortTest, CloseChannelClosesThePortOfThatChannelOnly) {
  Channel a(*driver, "loop:a");
  Channel b(*driver, "loop:b");
  ASSERT_EQ(a.openResult(), 0);
  ASSERT_EQ(b.openResult(), 0);
  const int16_t portOfA = a.PortHandle();
  EXPECT_NE(portOfA, 0);
  EXPECT_NE(b.PortHandle(), portOfA);
  EXPECT_EQ(hostcomm::PortState(portOfA), "open");

  a.Close();
  EXPECT_FALSE(hostcomm::Loop("a")->Open());
  EXPECT_TRUE(hostcomm::Loop("b")->Open());
  EXPECT_EQ(hostcomm::PortState(portOfA), "no such port");

  // The slot is taken again, with a port of its own.
  Channel c(*driver, "loop:a");
  ASSERT_EQ(c.openResult(), 0);
  EXPECT_EQ(c.slot(), 0);
  EXPECT_TRUE(hostcomm::Loop("a")->Open());
  EXPECT_NE(c.PortHandle(), portOfA);
  b.Close();
  EXPECT_FALSE(hostcomm::Loop("b")->Open());
  EXPECT_TRUE(hostcomm::Loop("a")->Open());
}

TEST_F(ChannelPortTest, AnOpenThatFailsClosesThePortItOpened) {
  // No database where BIN points: the open fails with 9 after the port open.
  hostcomm::SetProfile("HOST", "BIN", OwnDirectory());
  Channel channel(*driver, "loop:x");
  EXPECT_EQ(channel.openResult(), 9);
  EXPECT_FALSE(hostcomm::Loop("x")->Open());
  EXPECT_EQ(channel.PortHandle(), 0);
}

TEST_F(ChannelPortTest, ACloseThatTheDriverRefusesClosesNoPort) {
  Channel a(*driver, "loop:a");
  ASSERT_EQ(a.openResult(), 0);
  hostcomm::Request wrong(kCmdCloseChannel, 5, 0);
  driver->Call(&wrong.dcb);
  const int32_t result = wrong.dcb.result;  // a packed field: by value
  EXPECT_NE(result, 0);
  EXPECT_TRUE(hostcomm::Loop("a")->Open());
}

class ChannelPortTcpTest : public ChannelPortTest {
 protected:
  ChannelPortTcpTest() { clock_ = hostcomm::ClockKind::Real; }
};

TEST_F(ChannelPortTcpTest, TwoHundredOpenAndCloseCyclesLeaveNoDescriptorBehind) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string port = "tcp:127.0.0.1:" + std::to_string(ntohs(address.sin_port));

  size_t before = 0;
  for (int cycle = 0; cycle < 201; ++cycle) {
    // The first cycle makes whatever the process keeps once (the trace
    // log, resolver state); the count is taken after it.
    if (cycle == 1) before = OpenDescriptors();
    Channel channel(*driver, port, 4);
    ASSERT_EQ(channel.openResult(), 0) << cycle;
    ASSERT_EQ(channel.Start(), 0) << cycle;
    int peer = -1;
    ASSERT_TRUE(hostcomm::RunUntil(
        [&] {
          peer = ::accept(listener, nullptr, nullptr);
          return peer >= 0;
        },
        10000))
        << cycle;
    channel.Close();
    ::close(peer);
  }
  EXPECT_EQ(OpenDescriptors(), before);
  ::close(listener);
}

}  // namespace
