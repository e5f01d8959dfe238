// The TCP client port against a listener on 127.0.0.1, through POSIX sockets.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "host_fixture.h"
#include "shared/tcp_port_cases.h"
#include "support/unit_type_database.h"

namespace {

using tcp_port_cases::kLimitMs;

struct PosixNet {
  using Socket = int;
  static constexpr Socket kNone = -1;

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
    ~Listener() {
      if (fd_ >= 0) ::close(fd_);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    Socket Accept() { return ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK); }
    bool bound() const { return bound_; }
    uint16_t port() const { return port_; }

   private:
    int fd_ = -1;
    bool bound_ = false;
    uint16_t port_ = 0;
  };

  // Reads exactly n bytes from a peer socket, waiting at most kLimitMs.
  static std::string ReadPeer(Socket s, size_t n) {
    std::vector<uint8_t> got;
    while (got.size() < n) {
      pollfd p{s, POLLIN, 0};
      if (::poll(&p, 1, kLimitMs) <= 0) break;
      uint8_t buffer[256];
      const ssize_t r = ::recv(s, buffer, sizeof buffer, 0);
      if (r <= 0) break;
      got.insert(got.end(), buffer, buffer + r);
    }
    return Hex(got);
  }
  static bool PeerClosed(Socket s) {
    pollfd p{s, POLLIN, 0};
    if (::poll(&p, 1, kLimitMs) <= 0) return false;
    uint8_t byte = 0;
    return ::recv(s, &byte, 1, 0) <= 0;
  }
  static long Send(Socket s, const std::vector<uint8_t>& bytes) {
    return ::send(s, bytes.data(), bytes.size(), 0);
  }
  static uint16_t PeerPort(Socket s) {
    sockaddr_in from{};
    socklen_t length = sizeof from;
    ::getpeername(s, reinterpret_cast<sockaddr*>(&from), &length);
    return ntohs(from.sin_port);
  }
  static void Close(Socket s) { ::close(s); }
};

class TcpPortTest : public tcp_port_cases::TcpPortCases<HostTest, PosixNet> {};

TEST_F(TcpPortTest, ConnectsFromTheLocalPortAndCarriesBytesBothWays) {
  ConnectsFromTheLocalPortAndCarriesBytesBothWays();
}

TEST_F(TcpPortTest, ReconnectsByItselfAfterTheListenerDrops) {
  ReconnectsByItselfAfterTheListenerDrops();
}

TEST_F(TcpPortTest, WaitsLongerAfterEachFailedAttempt) { WaitsLongerAfterEachFailedAttempt(); }

TEST_F(TcpPortTest, ClosingAChannelEndsItsConnection) {
  const std::string dir = OwnDirectory();
  ASSERT_TRUE(WriteUnitTypeDatabase(dir, {{12, 0, 1, 3, "AB%U.%U"}}));
  hostcomm::SetProfile("HOST", "BIN", dir);
  std::string error;
  auto driver = hostcomm::DriverLibrary::Load(KORVANE_DRIVER_PATH, &error);
  ASSERT_NE(driver, nullptr) << error;
  ClosingAChannelEndsItsConnection(*driver);
}

}  // namespace
