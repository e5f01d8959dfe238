// "tcp:HOST:PORT": a non-blocking TCP client that keeps itself connected.
// PortStart starts the first connect; after a failed attempt or a dropped
// connection it waits RECONNECT_MS and tries again, doubling the wait after
// every failed attempt up to RECONNECT_MAX_MS (both in milliseconds). While
// the connection is down PortWrite takes nothing and PortRead finds nothing,
// so the driver's own time-outs see a silent line rather than an error.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>

#include "clock.h"
#include "hostcomm/host.h"
#include "log.h"
#include "port_settings.h"
#include "ports.h"

namespace hostcomm {
namespace {

// Beyond this the port stops reading and lets TCP hold the peer back.
constexpr size_t kInputLimit = 64 * 1024;

class TcpPort final : public Port {
 public:
  TcpPort(const std::string& name, const sockaddr_storage& address, socklen_t length)
      : Port(name), address_(address), addressLength_(length) {}
  ~TcpPort() override { Close(); }

  int16_t Start() override {
    if (state_ != State::Idle) return kPortOk;
    return Connect(ClockNow());
  }

  int16_t Read(uint8_t* buffer, uint16_t* count) override {
    Pump(ClockNow());
    const size_t n = std::min<size_t>(*count, input_.size());
    std::copy_n(input_.begin(), n, buffer);
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(n));
    *count = static_cast<uint16_t>(n);
    return kPortOk;
  }

  uint16_t Write(const uint8_t* bytes, uint16_t length) override {
    if (state_ == State::Connecting) Pump(ClockNow());
    if (state_ != State::Up || length == 0) return 0;
    const ssize_t n = ::send(fd_, bytes, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return static_cast<uint16_t>(n);
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) Drop(std::strerror(errno));
    return 0;
  }

  std::string GetParameter(const std::string& key) override {
    const std::string k = UpperCase(key);
    if (k == "BOARDTYPE") return "TCPIP";
    if (k == "CONNECTED") return state_ == State::Up ? "1" : "0";
    if (k == "TCP_NODELAY") return noDelay_ ? "1" : "0";
    if (k == "LOCALPORT") return std::to_string(localPort_);
    if (k == "EXTRA_PORT") return extraPort_;
    if (k == "RECONNECT_MS") return std::to_string(reconnectMs_);
    if (k == "RECONNECT_MAX_MS") return std::to_string(reconnectMaxMs_);
    if (k == "CONNECT_TIMEOUT_MS") return std::to_string(connectTimeoutMs_);
    if (k == "ERROR") return std::to_string(settingError_);
    return "";
  }

  void SetParameter(const std::string& key, const std::string& value) override {
    const std::string k = UpperCase(key);
    uint32_t n = 0;
    if (k == "TCP_NODELAY") {
      noDelay_ = value != "0" && !value.empty();
      ApplyNoDelay();
    } else if (k == "EXTRA_PORT") {
      extraPort_ = value;
    } else if (k == "LOCALPORT" && ParseNumber(value, 0, 65535, &n)) {
      localPort_ = static_cast<uint16_t>(n);
    } else if (k == "RECONNECT_MS" && ParseNumber(value, 1, 3600000, &n)) {
      reconnectMs_ = n;
      wait_ = n;
    } else if (k == "RECONNECT_MAX_MS" && ParseNumber(value, 1, 3600000, &n)) {
      reconnectMaxMs_ = n;
    } else if (k == "CONNECT_TIMEOUT_MS" && ParseNumber(value, 1, 3600000, &n)) {
      connectTimeoutMs_ = n;
    } else {
      Log(name() + ": setting " + key + "='" + value + "' not taken");
      settingError_ = kPortBadName;
    }
  }

  bool BytesWaiting() const override { return !input_.empty(); }

  void Pump(uint64_t now) override {
    switch (state_) {
      case State::Idle:
        break;
      case State::Down:
        if (now >= retryAt_) Connect(now);
        break;
      case State::Connecting:
        CheckConnect(now);
        break;
      case State::Up:
        Receive();
        break;
    }
  }

  int WaitFd(short* events) const override {
    if (state_ == State::Connecting) {
      *events = POLLOUT;
      return fd_;
    }
    if (state_ == State::Up && input_.size() < kInputLimit) {
      *events = POLLIN;
      return fd_;
    }
    return -1;
  }

  uint64_t NextWake() const override {
    if (state_ == State::Down) return retryAt_;
    if (state_ == State::Connecting) return connectDeadline_;
    return UINT64_MAX;
  }

 private:
  enum class State { Idle, Connecting, Up, Down };

  int16_t Connect(uint64_t now) {
    Close();
    fd_ = ::socket(address_.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return Failed(now, std::string("socket: ") + std::strerror(errno));
    ApplyNoDelay();
    if (localPort_ != 0 && !BindLocal()) {
      return Failed(
          now, "bind to local port " + std::to_string(localPort_) + ": " + std::strerror(errno));
    }
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address_), addressLength_) == 0) {
      Connected();
    } else if (errno == EINPROGRESS) {
      state_ = State::Connecting;
      connectDeadline_ = now + connectTimeoutMs_;
    } else {
      Failed(now, std::strerror(errno));
    }
    return kPortOk;
  }

  bool BindLocal() {
    const int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_storage local{};
    socklen_t length = 0;
    if (address_.ss_family == AF_INET6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&local);
      a->sin6_family = AF_INET6;
      a->sin6_addr = in6addr_any;
      a->sin6_port = htons(localPort_);
      length = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&local);
      a->sin_family = AF_INET;
      a->sin_addr.s_addr = htonl(INADDR_ANY);
      a->sin_port = htons(localPort_);
      length = sizeof *a;
    }
    return ::bind(fd_, reinterpret_cast<const sockaddr*>(&local), length) == 0;
  }

  void CheckConnect(uint64_t now) {
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, 0) > 0) {
      int error = 0;
      socklen_t length = sizeof error;
      ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length);
      if (error == 0) {
        Connected();
      } else {
        Failed(now, std::strerror(error));
      }
    } else if (now >= connectDeadline_) {
      Failed(now, "no answer within " + std::to_string(connectTimeoutMs_) + " ms");
    }
  }

  void Connected() {
    state_ = State::Up;
    wait_ = reconnectMs_;
    Log(name() + ": connected");
  }

  // A failed attempt: close, and try again after the current wait, which
  // doubles for the attempt after.
  int16_t Failed(uint64_t now, const std::string& why) {
    Close();
    state_ = State::Down;
    retryAt_ = now + wait_;
    Log(name() + ": connect failed (" + why + "), next attempt in " + std::to_string(wait_) +
        " ms");
    wait_ = std::min<uint64_t>(wait_ * 2, reconnectMaxMs_);
    return kPortConnectFailed;
  }

  void Drop(const std::string& why) {
    Close();
    state_ = State::Down;
    retryAt_ = ClockNow() + reconnectMs_;
    wait_ = std::min<uint64_t>(uint64_t{reconnectMs_} * 2, reconnectMaxMs_);
    Log(name() + ": connection lost (" + why + "), next attempt in " +
        std::to_string(reconnectMs_) + " ms");
  }

  void Receive() {
    uint8_t buffer[4096];
    while (state_ == State::Up && input_.size() < kInputLimit) {
      const size_t room = std::min(sizeof buffer, kInputLimit - input_.size());
      const ssize_t n = ::recv(fd_, buffer, room, MSG_DONTWAIT);
      if (n > 0) {
        input_.insert(input_.end(), buffer, buffer + n);
      } else if (n == 0) {
        Drop("closed by the peer");
      } else {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) Drop(std::strerror(errno));
        break;
      }
    }
  }

  void ApplyNoDelay() {
    if (fd_ < 0) return;
    const int on = noDelay_ ? 1 : 0;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }

  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  sockaddr_storage address_;
  socklen_t addressLength_;
  int fd_ = -1;
  State state_ = State::Idle;
  std::deque<uint8_t> input_;
  bool noDelay_ = false;
  uint16_t localPort_ = 0;
  std::string extraPort_;
  uint32_t reconnectMs_ = 500;
  uint32_t reconnectMaxMs_ = 30000;
  uint32_t connectTimeoutMs_ = 5000;
  uint64_t wait_ = 500;
  uint64_t retryAt_ = 0;
  uint64_t connectDeadline_ = 0;
  int16_t settingError_ = 0;
};

}  // namespace

int16_t OpenTcpPort(const std::string& name, const std::string& address,
                    std::unique_ptr<Port>* port) {
  const size_t colon = address.rfind(':');
  if (colon == std::string::npos || colon == 0) return kPortBadName;
  std::string host = address.substr(0, colon);
  const std::string service = address.substr(colon + 1);
  uint32_t number = 0;
  if (!ParseNumber(service, 1, 65535, &number)) return kPortBadName;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0 || found == nullptr) {
    Log(name + ": cannot resolve " + host + ": " + ::gai_strerror(rc));
    return kPortOpenFailed;
  }
  sockaddr_storage storage{};
  const socklen_t length = found->ai_addrlen;
  std::memcpy(&storage, found->ai_addr, std::min<size_t>(length, sizeof storage));
  ::freeaddrinfo(found);
  *port = std::make_unique<TcpPort>(name, storage, length);
  return kPortOk;
}

}  // namespace hostcomm
