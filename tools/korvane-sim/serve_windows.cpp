// korvane-sim's event loop on Windows: the line over TCP (Winsock), control
// commands from standard input and a loopback TCP port, the simulator's
// clock, and Ctrl-C or Ctrl-Break (or the console closing) to end it.
// Windows has no pseudo-terminals, so --pty is refused.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iostream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "hostcomm/win32_headers.h"
#include "serve.h"

using korvane_sim::Bytes;
using korvane_sim::SimTime;

namespace {

std::atomic<bool> stopRequested{false};

BOOL WINAPI OnConsoleEvent(DWORD) {
  stopRequested = true;
  return TRUE;
}

std::string SocketError() { return "Winsock error " + std::to_string(WSAGetLastError()); }

// One socket, closed with its owner.
class Socket {
 public:
  Socket() = default;
  explicit Socket(SOCKET s) : s_(s) {}
  ~Socket() { Reset(); }
  Socket(Socket&& other) noexcept : s_(other.s_) { other.s_ = INVALID_SOCKET; }
  Socket& operator=(Socket&& other) noexcept {
    if (this != &other) {
      Reset();
      s_ = other.s_;
      other.s_ = INVALID_SOCKET;
    }
    return *this;
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  SOCKET get() const { return s_; }
  explicit operator bool() const { return s_ != INVALID_SOCKET; }
  void Reset() {
    if (s_ != INVALID_SOCKET) closesocket(s_);
    s_ = INVALID_SOCKET;
  }

 private:
  SOCKET s_ = INVALID_SOCKET;
};

struct Listener {
  Socket socket;
  std::string where;  // "127.0.0.1:20700", with the port taken
};

// The same rules as on Linux: HOST:PORT, IPv4, loopback unless allowed.
Listener Listen(const std::string& hostPort, bool allowRemote) {
  const size_t colon = hostPort.rfind(':');
  if (colon == std::string::npos) {
    throw std::runtime_error("listen address '" + hostPort + "' is not HOST:PORT");
  }
  std::string host = hostPort.substr(0, colon);
  const std::string port = hostPort.substr(colon + 1);
  if (host.empty()) host = "127.0.0.1";
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) {
    throw std::runtime_error("listen address '" + hostPort + "': " + SocketError());
  }
  sockaddr_in address{};
  std::memcpy(&address, found->ai_addr, sizeof address);
  freeaddrinfo(found);
  const bool loopback = (ntohl(address.sin_addr.s_addr) >> 24) == 127;
  if (!loopback && !allowRemote) {
    throw std::runtime_error("refusing to listen on " + host +
                             ", which is not a loopback address (see --allow-remote)");
  }
  Listener l;
  l.socket = Socket(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  if (!l.socket) throw std::runtime_error("socket: " + SocketError());
  // Another program may not take the port while this one listens on it.
  const BOOL exclusive = TRUE;
  setsockopt(l.socket.get(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
             reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
  if (bind(l.socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error("cannot listen on " + hostPort + ": " + SocketError());
  }
  if (listen(l.socket.get(), 4) != 0) throw std::runtime_error("listen: " + SocketError());
  int size = sizeof address;
  getsockname(l.socket.get(), reinterpret_cast<sockaddr*>(&address), &size);
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  l.where = std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
  return l;
}

bool SendAll(SOCKET s, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const int n = send(s, p, static_cast<int>(std::min<size_t>(size, 65536)), 0);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Lines of text from a socket.
struct TextInput {
  std::string pending;
  // False at end of input or on an error.
  bool Read(SOCKET s, std::vector<std::string>& lines) {
    char buffer[1024];
    const int n = recv(s, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    pending.append(buffer, static_cast<size_t>(n));
    for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
      std::string line = pending.substr(0, nl);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      pending.erase(0, nl + 1);
    }
    // A line longer than this is no command; do not let it grow.
    if (pending.size() > 4096) pending.clear();
    return true;
  }
};

struct ControlClient {
  Socket socket;
  TextInput input;
};

// Standard input cannot wait in select() on Windows: a thread of its own
// reads it and hands the lines over.
class StdinLines {
 public:
  void Start() {
    std::thread([this] {
      for (std::string line; std::getline(std::cin, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(line);
      }
    }).detach();
  }
  std::vector<std::string> Take() {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> taken(lines_.begin(), lines_.end());
    lines_.clear();
    return taken;
  }

 private:
  std::mutex mutex_;
  std::deque<std::string> lines_;
};

struct Winsock {
  Winsock() {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("WSAStartup failed");
  }
  ~Winsock() { WSACleanup(); }
  Winsock(const Winsock&) = delete;
  Winsock& operator=(const Winsock&) = delete;
};

// The loop's state: the driver's connection, the control inputs and the
// simulator's clock, which runs from the start of the loop.
class Server {
 public:
  Server(korvane_sim::Simulator& sim, const ServeSettings& settings)
      : sim_(sim), settings_(settings), start_(std::chrono::steady_clock::now()) {}

  void Open();
  // Until Ctrl-C, Ctrl-Break or the console closing.
  void Run();

 private:
  SimTime Now() const {
    return std::chrono::duration_cast<SimTime>(std::chrono::steady_clock::now() - start_);
  }
  std::string Command(const std::string& text) { return sim_.Command(text, Now()); }
  // Waits for the sockets, at most until the simulator is due.
  void Wait(fd_set* readable);
  void ReadLine(const fd_set& readable);
  void ReadControls(const fd_set& readable);
  void ReadStdin();
  void SendOutput();
  void DropClient(const char* why);

  korvane_sim::Simulator& sim_;
  const ServeSettings& settings_;
  const std::chrono::steady_clock::time_point start_;
  std::optional<Listener> listener_;
  std::optional<Listener> controlListener_;
  StdinLines stdinLines_;
  Socket client_;
  std::vector<ControlClient> controls_;
};

void Server::Open() {
  listener_ = Listen(settings_.listen, settings_.allowRemote);
  std::printf("listening on %s\n", listener_->where.c_str());
  if (!settings_.control.empty()) {
    controlListener_ = Listen(settings_.control, false);
    std::printf("control on %s\n", controlListener_->where.c_str());
  }
  std::fflush(stdout);
  if (settings_.readStdin) stdinLines_.Start();
}

void Server::DropClient(const char* why) {
  std::printf("%s\n", why);
  std::fflush(stdout);
  client_.Reset();
  sim_.ResetLine();
}

void Server::Wait(fd_set* readable) {
  FD_ZERO(readable);
  if (client_) FD_SET(client_.get(), readable);
  // One driver at a time: further connections wait in the backlog.
  if (!client_) FD_SET(listener_->socket.get(), readable);
  if (controlListener_) FD_SET(controlListener_->socket.get(), readable);
  for (const ControlClient& c : controls_) FD_SET(c.socket.get(), readable);

  // Standard input and the console events are looked at between waits.
  int64_t waitMs = 50;
  if (const auto due = sim_.NextDue()) {
    waitMs = std::clamp<int64_t>((*due - Now()).count(), 0, waitMs);
  }
  timeval timeout{0, static_cast<long>(waitMs * 1000)};
  if (select(0, readable, nullptr, nullptr, &timeout) == SOCKET_ERROR) {
    throw std::runtime_error("select: " + SocketError());
  }
}

void Server::ReadLine(const fd_set& readable) {
  if (client_ && FD_ISSET(client_.get(), &readable)) {
    unsigned char buffer[4096];
    const int n = recv(client_.get(), reinterpret_cast<char*>(buffer), sizeof buffer, 0);
    if (n > 0) {
      sim_.Receive({buffer, static_cast<size_t>(n)}, Now());
    } else {
      DropClient("driver disconnected");
    }
  } else if (!client_ && FD_ISSET(listener_->socket.get(), &readable)) {
    client_ = Socket(accept(listener_->socket.get(), nullptr, nullptr));
    if (client_) {
      const BOOL noDelay = TRUE;
      setsockopt(client_.get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay),
                 sizeof noDelay);
      sim_.ResetLine();
      std::printf("driver connected\n");
      std::fflush(stdout);
    }
  }
}

void Server::ReadControls(const fd_set& readable) {
  if (controlListener_ && FD_ISSET(controlListener_->socket.get(), &readable)) {
    Socket c(accept(controlListener_->socket.get(), nullptr, nullptr));
    if (c) controls_.push_back({std::move(c), {}});
  }
  for (auto it = controls_.begin(); it != controls_.end();) {
    bool open = true;
    if (FD_ISSET(it->socket.get(), &readable)) {
      std::vector<std::string> lines;
      open = it->input.Read(it->socket.get(), lines);
      for (const std::string& l : lines) {
        const std::string answer = Command(l);
        open = open && SendAll(it->socket.get(), answer.data(), answer.size());
      }
    }
    it = open ? it + 1 : controls_.erase(it);
  }
}

void Server::ReadStdin() {
  for (const std::string& l : stdinLines_.Take()) {
    std::fputs(Command(l).c_str(), stdout);
    std::fflush(stdout);
  }
}

void Server::SendOutput() {
  for (const Bytes& chunk : sim_.TakeOutput(Now())) {
    if (!client_) continue;  // no driver: the bytes are lost, as on an open line
    if (!SendAll(client_.get(), chunk.data(), chunk.size())) {
      DropClient("driver connection lost");
      break;
    }
  }
}

void Server::Run() {
  while (!stopRequested) {
    fd_set readable;
    Wait(&readable);
    ReadLine(readable);
    ReadControls(readable);
    ReadStdin();
    SendOutput();
  }
}

}  // namespace

void Serve(korvane_sim::Simulator& sim, const ServeSettings& settings) {
  // Refused on the command line already; a caller of its own is told too.
  if (settings.pty) throw std::runtime_error("Windows has no pseudo-terminals: serve over TCP");
  const Winsock winsock;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  Server server(sim, settings);
  server.Open();
  server.Run();
}
