// The host stand-in's TCP client port against a listener of the test's own on
// 127.0.0.1: the same cases on Linux and on Windows. Waits are bounded by
// RunUntil's limits; nothing depends on how fast the machine is.
//
// Each program supplies its host fixture (with clock_ and Logged) and a
// socket layer Net, of which the fixture holds one for its lifetime:
//   Net::Socket, Net::kNone        a peer socket, and none
//   Net::Listener(uint16_t = 0)    nonblocking, listening; bound(), port(),
//                                  Accept() (kNone while nobody connects)
//   ReadPeer(s, n)                 hex of n bytes, fewer after kLimitMs
//   PeerClosed(s)                  true when the connection ends within kLimitMs
//   Send(s, bytes), PeerPort(s), Close(s)
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hostcomm/host.h"
#include "records/host/hostcomm.h"
#include "support/hex.h"

namespace tcp_port_cases {

constexpr uint32_t kLimitMs = 10000;

template <typename HostFixture, typename Net>
class TcpPortCases : public HostFixture {
 protected:
  using Listener = typename Net::Listener;

  TcpPortCases() { this->clock_ = hostcomm::ClockKind::Real; }
  void SetUp() override {
    HostFixture::SetUp();
    Received().clear();
  }
  void TearDown() override {
    if (peer_ != Net::kNone) net_.Close(peer_);
    HostFixture::TearDown();
  }

  static std::vector<int16_t>& Received() {
    static std::vector<int16_t> received;
    return received;
  }
  static void OnReceive(int16_t channel) { Received().push_back(channel); }

  // A port number that nothing listens on.
  static uint16_t FreePort() { return Listener().port(); }

  int16_t Open(uint16_t port) {
    int16_t h = -1;
    EXPECT_EQ(PortOpen(("tcp:127.0.0.1:" + std::to_string(port)).c_str(), &h, nullptr), 0);
    return h;
  }
  std::string Parameter(const char* name) {
    char value[kPortParameterSize];
    PortGetParameter(handle_, name, value);
    return value;
  }
  // Runs the host until the listener has taken the connection and the port
  // knows it is up.
  bool AcceptFrom(Listener& l) {
    return hostcomm::RunUntil(
        [&] {
          if (peer_ == Net::kNone) peer_ = l.Accept();
          return peer_ != Net::kNone && Parameter("CONNECTED") == "1";
        },
        kLimitMs);
  }
  uint16_t Write(const std::string& hex) {
    const auto b = FromHex(hex);
    return static_cast<uint16_t>(PortWrite(handle_, b.data(), static_cast<uint16_t>(b.size())));
  }

  void ConnectsFromTheLocalPortAndCarriesBytesBothWays() {
    Listener listener;
    ASSERT_TRUE(listener.bound());
    handle_ = Open(listener.port());
    EXPECT_EQ(Parameter("BOARDTYPE"), "TCPIP");
    const uint16_t local = FreePort();
    PortSetParameter(handle_, "TCP_NODELAY", "1");
    PortSetParameter(handle_, "LOCALPORT", std::to_string(local).c_str());
    EXPECT_EQ(Parameter("TCP_NODELAY"), "1");
    EXPECT_EQ(Write("01"), 0);  // not started: nothing taken

    ASSERT_EQ(PortStart(&handle_), 0);
    ASSERT_TRUE(AcceptFrom(listener));
    EXPECT_EQ(net_.PeerPort(peer_), local);

    EXPECT_EQ(Write("10 1F 06 16 10 10 10 17"), 8);
    EXPECT_EQ(net_.ReadPeer(peer_, 8), "10 1F 06 16 10 10 10 17");

    ASSERT_EQ(PortSetReceiver(handle_, OnReceive, 7, 1), 0);
    ASSERT_EQ(net_.Send(peer_, FromHex("10 1F 02 11")), 4);
    ASSERT_TRUE(hostcomm::RunUntil([] { return !Received().empty(); }, kLimitMs));
    EXPECT_EQ(Received().front(), 7);
    uint8_t buffer[16];
    uint16_t count = sizeof buffer;
    EXPECT_EQ(PortRead(handle_, buffer, &count), 0);
    EXPECT_EQ(Hex(buffer, count), "10 1F 02 11");
  }

  void ReconnectsByItselfAfterTheListenerDrops() {
    auto listener = std::make_unique<Listener>();
    const uint16_t port = listener->port();
    handle_ = Open(port);
    PortSetParameter(handle_, "RECONNECT_MS", "20");
    PortSetParameter(handle_, "RECONNECT_MAX_MS", "100");
    ASSERT_EQ(PortStart(&handle_), 0);
    ASSERT_TRUE(AcceptFrom(*listener));

    net_.Close(peer_);
    peer_ = Net::kNone;
    listener.reset();
    ASSERT_TRUE(hostcomm::RunUntil([&] { return Parameter("CONNECTED") == "0"; }, kLimitMs));
    EXPECT_TRUE(this->Logged("connection lost"));
    EXPECT_EQ(Write("10 1F"), 0);  // down: nothing taken

    listener = std::make_unique<Listener>(port);
    ASSERT_TRUE(listener->bound());
    ASSERT_TRUE(AcceptFrom(*listener));
    EXPECT_EQ(Write("10 1F 06"), 3);
    EXPECT_EQ(net_.ReadPeer(peer_, 3), "10 1F 06");
  }

  void WaitsLongerAfterEachFailedAttempt() {
    hostcomm::Reset(hostcomm::ClockKind::Virtual);
    handle_ = Open(FreePort());
    PortSetParameter(handle_, "RECONNECT_MS", "100");
    PortSetParameter(handle_, "RECONNECT_MAX_MS", "400");
    std::vector<std::string> waits;
    hostcomm::SetLogSink([&](const std::string& line) {
      const size_t at = line.find("next attempt in ");
      if (at != std::string::npos) waits.push_back(line.substr(at + 16));
    });
    ASSERT_EQ(PortStart(&handle_), 0);
    ASSERT_TRUE(hostcomm::RunUntil([&] { return waits.size() >= 4; }, 60000));
    EXPECT_EQ(waits, (std::vector<std::string>{"100 ms", "200 ms", "400 ms", "400 ms"}));
    EXPECT_EQ(Write("01"), 0);
  }

  // The host closes the port of a channel when its CloseChannel completes:
  // the peer sees the connection end at once, and the next channel, on a
  // listener that takes one connection at a time, is served. driver: the
  // real driver, able to open a channel (its database in place).
  void ClosingAChannelEndsItsConnection(const hostcomm::DriverLibrary& driver) {
    Listener listener;
    ASSERT_TRUE(listener.bound());
    const std::string name = "tcp:127.0.0.1:" + std::to_string(listener.port());
    for (int cycle = 0; cycle < 2; ++cycle) {
      SCOPED_TRACE(cycle);
      hostcomm::Channel channel(driver, name, 4);
      ASSERT_EQ(channel.openResult(), 0);
      handle_ = channel.PortHandle();
      ASSERT_NE(handle_, 0);
      ASSERT_EQ(channel.Start(), 0);
      ASSERT_TRUE(AcceptFrom(listener));
      channel.Close();
      EXPECT_EQ(channel.PortHandle(), 0);
      EXPECT_EQ(hostcomm::PortState(handle_), hostcomm::PortErrorText(hostcomm::kPortNotOpen));
      EXPECT_TRUE(net_.PeerClosed(peer_));
      net_.Close(peer_);
      peer_ = Net::kNone;
    }
  }

  Net net_;
  int16_t handle_ = -1;
  typename Net::Socket peer_ = Net::kNone;
};

}  // namespace tcp_port_cases
