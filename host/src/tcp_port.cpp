// "tcp:HOST:PORT": a non-blocking TCP client that keeps itself connected.
// PortStart starts the first connect; after a failed attempt or a dropped
// connection it waits RECONNECT_MS and tries again, doubling the wait after
// every failed attempt up to RECONNECT_MAX_MS (both in milliseconds). While
// the connection is down PortWrite takes nothing and PortRead finds nothing,
// so the driver's own time-outs see a silent line rather than an error.
// The socket calls themselves are the system's (socket_calls.h).
#include <algorithm>
#include <deque>

#include "clock.h"
#include "hostcomm/host.h"
#include "log.h"
#include "port_settings.h"
#include "ports.h"
#include "socket_calls.h"

namespace hostcomm {
namespace {

// Beyond this the port stops reading and lets TCP hold the peer back.
constexpr size_t kInputLimit = 64 * 1024;

class TcpPort final : public Port {
 public:
  TcpPort(const std::string& name, const SocketAddress& address) : Port(name), address_(address) {}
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
    size_t sent = 0;
    std::string problem;
    switch (SendSome(socket_, bytes, length, &sent, &problem)) {
      case IoState::Done:
        return static_cast<uint16_t>(sent);
      case IoState::Closed:
      case IoState::Failed:
        Drop(problem);
        break;
      case IoState::Again:
        break;
    }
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
        CheckConnecting(now);
        break;
      case State::Up:
        Receive();
        break;
    }
  }

  int WaitFd(short* events) const override {
    if (state_ == State::Connecting) {
      *events = kSocketWritable;
      return static_cast<int>(socket_);
    }
    if (state_ == State::Up && input_.size() < kInputLimit) {
      *events = kSocketReadable;
      return static_cast<int>(socket_);
    }
    return -1;
  }

  uint64_t NextWake() const override {
    if (state_ == State::Down) return retryAt_;
    if (state_ == State::Connecting) return connectDeadline_;
    return UINT64_MAX;
  }

  std::string LineState() const override {
    switch (state_) {
      case State::Idle:
        return "not started";
      case State::Connecting:
        return "connecting";
      case State::Up:
        return "connected";
      case State::Down: {
        const uint64_t now = ClockNow();
        return "not connected (" + lastProblem_ + "), next attempt in " +
               std::to_string(retryAt_ > now ? retryAt_ - now : 0) + " ms";
      }
    }
    return "";
  }

 private:
  enum class State { Idle, Connecting, Up, Down };

  int16_t Connect(uint64_t now) {
    Close();
    std::string problem;
    socket_ = OpenStreamSocket(address_, &problem);
    if (socket_ == kNoSocket) return Failed(now, problem);
    ApplyNoDelay();
    if (localPort_ != 0 && !BindLocalPort(socket_, address_, localPort_, &problem)) {
      return Failed(now, "bind to local port " + std::to_string(localPort_) + ": " + problem);
    }
    switch (StartConnect(socket_, address_, &problem)) {
      case ConnectState::Connected:
        Connected();
        break;
      case ConnectState::Pending:
        state_ = State::Connecting;
        connectDeadline_ = now + connectTimeoutMs_;
        break;
      case ConnectState::Failed:
        Failed(now, problem);
        break;
    }
    return kPortOk;
  }

  void CheckConnecting(uint64_t now) {
    std::string problem;
    switch (CheckConnect(socket_, &problem)) {
      case ConnectState::Connected:
        Connected();
        break;
      case ConnectState::Failed:
        Failed(now, problem);
        break;
      case ConnectState::Pending:
        if (now >= connectDeadline_) {
          Failed(now, "no answer within " + std::to_string(connectTimeoutMs_) + " ms");
        }
        break;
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
    lastProblem_ = "connect failed: " + why;
    retryAt_ = now + wait_;
    Log(name() + ": connect failed (" + why + "), next attempt in " + std::to_string(wait_) +
        " ms");
    wait_ = std::min<uint64_t>(wait_ * 2, reconnectMaxMs_);
    return kPortConnectFailed;
  }

  void Drop(const std::string& why) {
    Close();
    state_ = State::Down;
    lastProblem_ = "connection lost: " + why;
    retryAt_ = ClockNow() + reconnectMs_;
    wait_ = std::min<uint64_t>(uint64_t{reconnectMs_} * 2, reconnectMaxMs_);
    Log(name() + ": connection lost (" + why + "), next attempt in " +
        std::to_string(reconnectMs_) + " ms");
  }

  void Receive() {
    uint8_t buffer[4096];
    while (state_ == State::Up && input_.size() < kInputLimit) {
      const size_t room = std::min(sizeof buffer, kInputLimit - input_.size());
      size_t n = 0;
      std::string problem;
      const IoState got = ReceiveSome(socket_, buffer, room, &n, &problem);
      if (got == IoState::Done) {
        input_.insert(input_.end(), buffer, buffer + n);
      } else if (got == IoState::Closed) {
        Drop("closed by the peer");
      } else {
        if (got == IoState::Failed) Drop(problem);
        break;
      }
    }
  }

  void ApplyNoDelay() {
    if (socket_ != kNoSocket) SetNoDelay(socket_, noDelay_);
  }

  void Close() {
    if (socket_ != kNoSocket) CloseSocket(socket_);
    socket_ = kNoSocket;
  }

  SocketAddress address_;
  SocketHandle socket_ = kNoSocket;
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
  std::string lastProblem_;  // why the connection is down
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
  SocketAddress resolved;
  std::string problem;
  if (!ResolveTcpAddress(host, service, &resolved, &problem)) {
    Log(name + ": " + problem);
    return kPortOpenFailed;
  }
  *port = std::make_unique<TcpPort>(name, resolved);
  return kPortOk;
}

}  // namespace hostcomm
