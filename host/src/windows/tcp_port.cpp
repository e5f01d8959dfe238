// "tcp:HOST:PORT" over Winsock: a non-blocking TCP client that keeps itself
// connected, with the same settings and reconnect rules as on POSIX systems
// (see hostcomm/host.h). PortStart starts the first connect; after a failed
// attempt or a dropped connection it waits RECONNECT_MS and tries again,
// doubling the wait after every failed attempt up to RECONNECT_MAX_MS. While
// the connection is down PortWrite takes nothing and PortRead finds nothing,
// so the driver's own time-outs see a silent line rather than an error.
#include <algorithm>
#include <cstring>
#include <deque>

#include "clock.h"
#include "hostcomm/host.h"
#include "log.h"
#include "port_settings.h"
#include "ports.h"
#include "windows_api.h"

namespace hostcomm {
namespace {

// Beyond this the port stops reading and lets TCP hold the peer back.
constexpr size_t kInputLimit = 64 * 1024;

// Winsock is started on the first TCP port and stays for the life of the
// process: stopping it from a static destructor would run inside the
// library's unload, where Winsock must not be called.
bool StartWinsock() {
  // Only one attempt is made per process; its outcome, good or bad, holds for every later port.
  static const bool ready = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

std::string LastSocketError() {
  return SystemErrorText(static_cast<unsigned long>(::WSAGetLastError()));
}

// A connection driven from outside: no thread runs here, so state changes happen only inside
// Start, Read, Write and Pump. Start leaves Idle for good; after that the port moves between
// Connecting, Up and Down. WaitFd and NextWake tell the caller which socket event or which time
// the next Pump is needed for.
class TcpPort final : public Port {
 public:
  TcpPort(const std::string& name, const sockaddr_storage& address, int length)
      : Port(name), address_(address), addressLength_(length) {}
  ~TcpPort() override { Close(); }

  int16_t Start() override {
    // A second start changes nothing, since lost connections are already retried by Pump.
    if (state_ != State::Idle) return kPortOk;
    return Connect(ClockNow());
  }

  int16_t Read(uint8_t* buffer, uint16_t* count) override {
    // Fetches what has arrived before answering. Bytes taken in before a connection was lost are
    // still handed out, because Close leaves input_ alone.
    Pump(ClockNow());
    const size_t n = std::min<size_t>(*count, input_.size());
    std::copy_n(input_.begin(), n, buffer);
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(n));
    *count = static_cast<uint16_t>(n);
    return kPortOk;
  }

  uint16_t Write(const uint8_t* bytes, uint16_t length) override {
    // A connect that has just finished is noticed here, so the first write need not wait for the
    // next Pump.
    if (state_ == State::Connecting) Pump(ClockNow());
    if (state_ != State::Up || length == 0) return 0;
    const int n = ::send(socket_, reinterpret_cast<const char*>(bytes), length, 0);
    if (n >= 0) return static_cast<uint16_t>(n);
    // A full send buffer only means that nothing was taken this time; any other error ends the
    // connection.
    if (::WSAGetLastError() != WSAEWOULDBLOCK) Drop(LastSocketError());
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
    // Keeps the code of a refused setting; a later good setting does not clear it.
    if (k == "ERROR") return std::to_string(settingError_);
    return "";
  }

  void SetParameter(const std::string& key, const std::string& value) override {
    const std::string k = UpperCase(key);
    uint32_t n = 0;
    if (k == "TCP_NODELAY") {
      noDelay_ = value != "0" && !value.empty();
      // Takes effect on an open socket at once, whereas a new LOCALPORT is used only from the next
      // connect on.
      ApplyNoDelay();
    } else if (k == "EXTRA_PORT") {
      extraPort_ = value;
    } else if (k == "LOCALPORT" && ParseNumber(value, 0, 65535, &n)) {
      localPort_ = static_cast<uint16_t>(n);
    } else if (k == "RECONNECT_MS" && ParseNumber(value, 1, 3600000, &n)) {
      reconnectMs_ = n;
      // The current wait restarts from the new value too, or the next failed attempt would still
      // use the old one.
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
      return static_cast<int>(socket_);
    }
    // With the input full the socket is not offered: its unread data would end every wait at once
    // although Receive takes nothing.
    if (state_ == State::Up && input_.size() < kInputLimit) {
      *events = POLLIN;
      return static_cast<int>(socket_);
    }
    return -1;
  }

  // The time by which Pump must run even if no socket reports anything: the next attempt or the
  // end of the current one. UINT64_MAX stands for no such time.
  uint64_t NextWake() const override {
    if (state_ == State::Down) return retryAt_;
    if (state_ == State::Connecting) return connectDeadline_;
    return UINT64_MAX;
  }

 private:
  enum class State { Idle, Connecting, Up, Down };

  // Only a failure before connect() is passed to the caller. One that connect() itself reports at
  // once is treated like one found later: it is logged, retried and answered with kPortOk.
  int16_t Connect(uint64_t now) {
    Close();
    socket_ = ::socket(address_.ss_family, SOCK_STREAM, IPPROTO_TCP);
    if (socket_ == INVALID_SOCKET) return Failed(now, "socket: " + LastSocketError());
    u_long nonBlocking = 1;
    if (::ioctlsocket(socket_, FIONBIO, &nonBlocking) != 0) {
      return Failed(now, "non-blocking mode: " + LastSocketError());
    }
    // Every attempt uses a new socket, so the option has to be set again each time.
    ApplyNoDelay();
    if (localPort_ != 0 && !BindLocal()) {
      return Failed(now,
                    "bind to local port " + std::to_string(localPort_) + ": " + LastSocketError());
    }
    if (::connect(socket_, reinterpret_cast<const sockaddr*>(&address_), addressLength_) == 0) {
      Connected();
    } else if (::WSAGetLastError() == WSAEWOULDBLOCK) {
      state_ = State::Connecting;
      connectDeadline_ = now + connectTimeoutMs_;
    } else {
      Failed(now, LastSocketError());
    }
    return kPortOk;
  }

  bool BindLocal() {
    const BOOL one = TRUE;
    ::setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&one),
                 sizeof one);
    sockaddr_storage local{};
    int length = 0;
    // The local address must be of the same family as the peer's, or the socket could not be bound
    // to it.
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
    return ::bind(socket_, reinterpret_cast<const sockaddr*>(&local), length) == 0;
  }

  void CheckConnect(uint64_t now) {
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(socket_, &writable);
    FD_SET(socket_, &failed);
    timeval none{0, 0};
    // The socket is looked at before the clock, so a connect that finished just as its time ran
    // out still counts.
    if (::select(0, nullptr, &writable, &failed, &none) > 0) {
      if (FD_ISSET(socket_, &failed)) {
        int error = 0;
        int length = sizeof error;
        ::getsockopt(socket_, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
        Failed(now, SystemErrorText(static_cast<unsigned long>(error)));
      } else {
        Connected();
      }
    } else if (now >= connectDeadline_) {
      Failed(now, "no answer within " + std::to_string(connectTimeoutMs_) + " ms");
    }
  }

  void Connected() {
    state_ = State::Up;
    // Success ends the doubling; later failures start from the basic wait again.
    wait_ = reconnectMs_;
    Log(name() + ": connected");
  }

  // A failed attempt: close, and try again after the current wait, which
  // doubles for the attempt after.
  int16_t Failed(uint64_t now, const std::string& why) {
    // The callers have already put the reason into words, so closing the socket cannot overwrite
    // the error code it came from.
    Close();
    state_ = State::Down;
    retryAt_ = now + wait_;
    Log(name() + ": connect failed (" + why + "), next attempt in " + std::to_string(wait_) +
        " ms");
    // With the default settings the waits are 500, 1000, 2000, 4000, 8000 and 16000 ms, then 30000
    // ms from there on, since 32000 is over the limit.
    wait_ = std::min<uint64_t>(wait_ * 2, reconnectMaxMs_);
    return kPortConnectFailed;
  }

  // For a connection that was up. The first new attempt comes after the basic wait, whatever wait_
  // held; wait_ is set to twice that for the case that it fails, by default 500 ms and then 1000
  // ms.
  void Drop(const std::string& why) {
    Close();
    state_ = State::Down;
    retryAt_ = ClockNow() + reconnectMs_;
    wait_ = std::min<uint64_t>(uint64_t{reconnectMs_} * 2, reconnectMaxMs_);
    Log(name() + ": connection lost (" + why + "), next attempt in " +
        std::to_string(reconnectMs_) + " ms");
  }

  void Receive() {
    char buffer[4096];
    // Drop changes the state, which ends the loop after the peer has closed.
    while (state_ == State::Up && input_.size() < kInputLimit) {
      // Never asks for more than still fits: with 65000 bytes held, 536 are left of the 65536.
      const int room = static_cast<int>(std::min(sizeof buffer, kInputLimit - input_.size()));
      const int n = ::recv(socket_, buffer, room, 0);
      if (n > 0) {
        input_.insert(input_.end(), buffer, buffer + n);
      } else if (n == 0) {
        Drop("closed by the peer");
      } else {
        if (::WSAGetLastError() != WSAEWOULDBLOCK) Drop(LastSocketError());
        break;
      }
    }
  }

  void ApplyNoDelay() {
    // Without a socket the setting is only remembered; Connect applies it to the next one.
    if (socket_ == INVALID_SOCKET) return;
    const BOOL on = noDelay_ ? TRUE : FALSE;
    ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  }

  // May be called repeatedly, as the handle is forgotten once closed. The state is left to the
  // caller to set.
  void Close() {
    if (socket_ != INVALID_SOCKET) ::closesocket(socket_);
    socket_ = INVALID_SOCKET;
  }

  sockaddr_storage address_;
  int addressLength_;
  SOCKET socket_ = INVALID_SOCKET;
  State state_ = State::Idle;
  // Bytes received and not yet read, at most kInputLimit. They outlast a reconnect, so data of the
  // old and the new connection follow each other without a mark.
  std::deque<uint8_t> input_;
  bool noDelay_ = false;
  uint16_t localPort_ = 0;
  std::string extraPort_;
  uint32_t reconnectMs_ = 500;
  uint32_t reconnectMaxMs_ = 30000;
  uint32_t connectTimeoutMs_ = 5000;
  // The wait after the next failed attempt, in milliseconds, as opposed to reconnectMs_, which is
  // the value it starts from.
  uint64_t wait_ = 500;
  uint64_t retryAt_ = 0;
  uint64_t connectDeadline_ = 0;
  int16_t settingError_ = 0;
};

}  // namespace

int16_t OpenTcpPort(const std::string& name, const std::string& address,
                    std::unique_ptr<Port>* port) {
  // The last colon splits, because an IPv6 address has colons of its own: "[::1]:5000" gives the
  // host "[::1]" and the port "5000".
  const size_t colon = address.rfind(':');
  if (colon == std::string::npos || colon == 0) return kPortBadName;
  std::string host = address.substr(0, colon);
  const std::string service = address.substr(colon + 1);
  uint32_t number = 0;
  if (!ParseNumber(service, 1, 65535, &number)) return kPortBadName;
  // The brackets only set the address apart from the port; the lookup wants "::1" without them.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (!StartWinsock()) {
    Log(name + ": Winsock could not be started: " + LastSocketError());
    return kPortOpenFailed;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0 || found == nullptr) {
    Log(name + ": cannot resolve " + host + ": " + SystemErrorText(static_cast<unsigned long>(rc)));
    return kPortOpenFailed;
  }
  // The first address found is copied into the port, as the list is freed here. Reconnects use
  // this copy and do not look the name up again.
  sockaddr_storage storage{};
  const int length = static_cast<int>(std::min<size_t>(found->ai_addrlen, sizeof storage));
  std::memcpy(&storage, found->ai_addr, static_cast<size_t>(length));
  ::freeaddrinfo(found);
  *port = std::make_unique<TcpPort>(name, storage, length);
  return kPortOk;
}

}  // namespace hostcomm
