// The TCP client port against a listener on 127.0.0.1. Waits are bounded by
// RunUntil's limits; nothing depends on how fast the machine is.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "host_fixture.h"
#include "platform/hostcomm.h"
#include "support/hex.h"

namespace {

constexpr uint32_t kLimitMs = 10000;

// A listening socket on 127.0.0.1; port 0 picks a free one.
class Listener {
 public:
  explicit Listener(uint16_t port = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    const int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 4) == 0;
    socklen_t length = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
  }
  ~Listener() { Close(); }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int Accept() { return ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK); }
  bool bound() const { return bound_; }
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  bool bound_ = false;
  uint16_t port_ = 0;
};

// A port number that nothing listens on.
uint16_t FreePort() {
  Listener l;
  return l.port();
}

// Reads exactly n bytes from a peer socket, waiting at most kLimitMs.
std::string ReadPeer(int fd, size_t n) {
  std::vector<uint8_t> got;
  while (got.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kLimitMs) <= 0) break;
    uint8_t buffer[256];
    const ssize_t r = ::recv(fd, buffer, sizeof buffer, 0);
    if (r <= 0) break;
    got.insert(got.end(), buffer, buffer + r);
  }
  return Hex(got);
}

std::vector<int16_t> received;
void OnReceive(int16_t channel) { received.push_back(channel); }

class TcpPortTest : public HostTest {
 protected:
  TcpPortTest() { clock_ = hostcomm::ClockKind::Real; }
  void SetUp() override {
    HostTest::SetUp();
    received.clear();
  }
  void TearDown() override {
    if (peer >= 0) ::close(peer);
    HostTest::TearDown();
  }
  int16_t Open(uint16_t port) {
    int16_t h = -1;
    EXPECT_EQ(PortOpen(("tcp:127.0.0.1:" + std::to_string(port)).c_str(), &h, nullptr), 0);
    return h;
  }
  std::string Parameter(const char* name) {
    char value[kPortParameterSize];
    PortGetParameter(handle, name, value);
    return value;
  }
  bool Connected() { return Parameter("CONNECTED") == "1"; }
  // Runs the host until the listener has taken the connection and the port
  // knows it is up.
  bool AcceptFrom(Listener& l) {
    return hostcomm::RunUntil(
        [&] {
          if (peer < 0) peer = l.Accept();
          return peer >= 0 && Connected();
        },
        kLimitMs);
  }
  uint16_t Write(const std::string& hex) {
    const auto b = FromHex(hex);
    return static_cast<uint16_t>(PortWrite(handle, b.data(), static_cast<uint16_t>(b.size())));
  }

  int16_t handle = -1;
  int peer = -1;
};

TEST_F(TcpPortTest, ConnectsFromTheLocalPortAndCarriesBytesBothWays) {
  Listener listener;
  ASSERT_TRUE(listener.bound());
  handle = Open(listener.port());
  EXPECT_EQ(Parameter("BOARDTYPE"), "TCPIP");
  const uint16_t local = FreePort();
  PortSetParameter(handle, "TCP_NODELAY", "1");
  PortSetParameter(handle, "LOCALPORT", std::to_string(local).c_str());
  EXPECT_EQ(Parameter("TCP_NODELAY"), "1");
  EXPECT_EQ(Write("01"), 0);  // not started: nothing taken

  ASSERT_EQ(PortStart(&handle), 0);
  ASSERT_TRUE(AcceptFrom(listener));
  sockaddr_in from{};
  socklen_t length = sizeof from;
  ::getpeername(peer, reinterpret_cast<sockaddr*>(&from), &length);
  EXPECT_EQ(ntohs(from.sin_port), local);

  EXPECT_EQ(Write("10 1F 06 16 10 10 10 17"), 8);
  EXPECT_EQ(ReadPeer(peer, 8), "10 1F 06 16 10 10 10 17");

  ASSERT_EQ(PortSetReceiver(handle, OnReceive, 7, 1), 0);
  const auto reply = FromHex("10 1F 02 11");
  ASSERT_EQ(::send(peer, reply.data(), reply.size(), 0), 4);
  ASSERT_TRUE(hostcomm::RunUntil([] { return !received.empty(); }, kLimitMs));
  EXPECT_EQ(received.front(), 7);
  uint8_t buffer[16];
  uint16_t count = sizeof buffer;
  EXPECT_EQ(PortRead(handle, buffer, &count), 0);
  EXPECT_EQ(Hex(buffer, count), "10 1F 02 11");
}

TEST_F(TcpPortTest, ReconnectsByItselfAfterTheListenerDrops) {
  auto listener = std::make_unique<Listener>();
  const uint16_t port = listener->port();
  handle = Open(port);
  PortSetParameter(handle, "RECONNECT_MS", "20");
  PortSetParameter(handle, "RECONNECT_MAX_MS", "100");
  ASSERT_EQ(PortStart(&handle), 0);
  ASSERT_TRUE(AcceptFrom(*listener));

  ::close(peer);
  peer = -1;
  listener.reset();
  ASSERT_TRUE(hostcomm::RunUntil([&] { return !Connected(); }, kLimitMs));
  EXPECT_TRUE(Logged("connection lost"));
  EXPECT_EQ(Write("10 1F"), 0);  // down: nothing taken

  listener = std::make_unique<Listener>(port);
  ASSERT_TRUE(listener->bound());
  ASSERT_TRUE(AcceptFrom(*listener));
  EXPECT_EQ(Write("10 1F 06"), 3);
  EXPECT_EQ(ReadPeer(peer, 3), "10 1F 06");
}

TEST_F(TcpPortTest, WaitsLongerAfterEachFailedAttempt) {
  hostcomm::Reset(hostcomm::ClockKind::Virtual);
  handle = Open(FreePort());
  PortSetParameter(handle, "RECONNECT_MS", "100");
  PortSetParameter(handle, "RECONNECT_MAX_MS", "400");
  std::vector<std::string> waits;
  hostcomm::SetLogSink([&](const std::string& line) {
    const size_t at = line.find("next attempt in ");
    if (at != std::string::npos) waits.push_back(line.substr(at + 16));
  });
  ASSERT_EQ(PortStart(&handle), 0);
  ASSERT_TRUE(hostcomm::RunUntil([&] { return waits.size() >= 4; }, 60000));
  EXPECT_EQ(waits, (std::vector<std::string>{"100 ms", "200 ms", "400 ms", "400 ms"}));
  EXPECT_EQ(Write("01"), 0);
}

}  // namespace
