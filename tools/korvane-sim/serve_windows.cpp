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

}  // namespace

void Serve(korvane_sim::Simulator& sim, const ServeSettings& settings) {
  // Refused on the command line already; a caller of its own is told too.
  if (settings.pty) throw std::runtime_error("Windows has no pseudo-terminals: serve over TCP");
  const Winsock winsock;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  const auto start = std::chrono::steady_clock::now();
  const auto now = [&start] {
    return std::chrono::duration_cast<SimTime>(std::chrono::steady_clock::now() - start);
  };

  Listener listener = Listen(settings.listen, settings.allowRemote);
  std::printf("listening on %s\n", listener.where.c_str());
  std::optional<Listener> controlListener;
  if (!settings.control.empty()) {
    controlListener = Listen(settings.control, false);
    std::printf("control on %s\n", controlListener->where.c_str());
  }
  std::fflush(stdout);

  StdinLines stdinLines;
  if (settings.readStdin) stdinLines.Start();
  Socket client;
  std::vector<ControlClient> controls;
  const auto command = [&](const std::string& text) { return sim.Command(text, now()); };
  const auto dropClient = [&](const char* why) {
    std::printf("%s\n", why);
    std::fflush(stdout);
    client.Reset();
    sim.ResetLine();
  };
  while (!stopRequested) {
    fd_set readable;
    FD_ZERO(&readable);
    if (client) FD_SET(client.get(), &readable);
    // One driver at a time: further connections wait in the backlog.
    if (!client) FD_SET(listener.socket.get(), &readable);
    if (controlListener) FD_SET(controlListener->socket.get(), &readable);
    for (const ControlClient& c : controls) FD_SET(c.socket.get(), &readable);

    // Standard input and the console events are looked at between waits.
    int64_t waitMs = 50;
    if (const auto due = sim.NextDue()) {
      waitMs = std::clamp<int64_t>((*due - now()).count(), 0, waitMs);
    }
    timeval timeout{0, static_cast<long>(waitMs * 1000)};
    if (select(0, &readable, nullptr, nullptr, &timeout) == SOCKET_ERROR) {
      throw std::runtime_error("select: " + SocketError());
    }
    if (client && FD_ISSET(client.get(), &readable)) {
      unsigned char buffer[4096];
      const int n = recv(client.get(), reinterpret_cast<char*>(buffer), sizeof buffer, 0);
      if (n > 0) {
        sim.Receive({buffer, static_cast<size_t>(n)}, now());
      } else {
        dropClient("driver disconnected");
      }
    } else if (!client && FD_ISSET(listener.socket.get(), &readable)) {
      client = Socket(accept(listener.socket.get(), nullptr, nullptr));
      if (client) {
        const BOOL noDelay = TRUE;
        setsockopt(client.get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay),
                   sizeof noDelay);
        sim.ResetLine();
        std::printf("driver connected\n");
        std::fflush(stdout);
      }
    }
    if (controlListener && FD_ISSET(controlListener->socket.get(), &readable)) {
      Socket c(accept(controlListener->socket.get(), nullptr, nullptr));
      if (c) controls.push_back({std::move(c), {}});
    }
    for (auto it = controls.begin(); it != controls.end();) {
      bool open = true;
      if (FD_ISSET(it->socket.get(), &readable)) {
        std::vector<std::string> lines;
        open = it->input.Read(it->socket.get(), lines);
        for (const std::string& l : lines) {
          const std::string answer = command(l);
          open = open && SendAll(it->socket.get(), answer.data(), answer.size());
        }
      }
      it = open ? it + 1 : controls.erase(it);
    }
    for (const std::string& l : stdinLines.Take()) {
      std::fputs(command(l).c_str(), stdout);
      std::fflush(stdout);
    }
    for (const Bytes& chunk : sim.TakeOutput(now())) {
      if (!client) continue;  // no driver: the bytes are lost, as on an open line
      if (!SendAll(client.get(), chunk.data(), chunk.size())) {
        dropClient("driver connection lost");
        break;
      }
    }
  }
}
