#include "serve.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <vector>

#include "korvane_sim/posix_line.h"

using korvane_sim::Bytes;
using korvane_sim::SimTime;
using korvane_sim::UniqueFd;

namespace {

// More unread bytes than this on the pty's serial side: nobody is reading.
constexpr size_t kPtyBacklog = 4096;

// A signal handler may only write; the loop reads the pipe.
int signalPipe[2] = {-1, -1};

void OnSignal(int) {
  const char b = 1;
  [[maybe_unused]] const ssize_t n = write(signalPipe[1], &b, 1);
}

void CatchSignals() {
  if (pipe2(signalPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    throw std::runtime_error("cannot make the signal pipe");
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

// Line-oriented text from a descriptor.
struct TextInput {
  int fd = -1;
  std::string pending;
  // False at end of input or on an error.
  bool Read(std::vector<std::string>& lines) {
    char buffer[1024];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return false;
    if (n > 0) pending.append(buffer, static_cast<size_t>(n));
    for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
      lines.push_back(pending.substr(0, nl));
      pending.erase(0, nl + 1);
    }
    // A line longer than this is no command; do not let it grow.
    if (pending.size() > 4096) pending.clear();
    return true;
  }
};

struct ControlClient {
  UniqueFd fd;
  TextInput input;
};

// The loop's state: the line (a TCP client or the pty), the control inputs
// and the simulator's clock, which runs from the start of the loop.
class Server {
 public:
  Server(korvane_sim::Simulator& sim, const ServeSettings& settings)
      : sim_(sim),
        settings_(settings),
        start_(std::chrono::steady_clock::now()),
        stdinInput_{settings.readStdin ? STDIN_FILENO : -1, {}} {}

  void Open();
  // Until SIGINT or SIGTERM.
  void Run();

 private:
  SimTime Now() const {
    return std::chrono::duration_cast<SimTime>(std::chrono::steady_clock::now() - start_);
  }
  std::string Command(const std::string& text) { return sim_.Command(text, Now()); }
  int Line() const { return pty_ ? pty_->master() : client_.get(); }
  std::vector<pollfd> Descriptors(int line) const;
  int TimeoutMs() const;
  // What came in on one descriptor; false for the signal that ends the loop.
  bool Handle(const pollfd& p, int line);
  void ReadLine(int line);
  void ReadControl(int fd);
  void DropClient(const char* why);
  void SendOutput();

  korvane_sim::Simulator& sim_;
  const ServeSettings& settings_;
  const std::chrono::steady_clock::time_point start_;
  std::optional<korvane_sim::TcpListener> listener_;
  std::optional<korvane_sim::Pty> pty_;
  std::optional<korvane_sim::TcpListener> controlListener_;
  UniqueFd client_;
  std::vector<ControlClient> controls_;
  TextInput stdinInput_;
};

void Server::Open() {
  if (settings_.pty) {
    pty_ = korvane_sim::Pty::Open();
    std::printf("pty %s\n", pty_->path().c_str());
  } else {
    listener_ = korvane_sim::TcpListener::Listen(settings_.listen, settings_.allowRemote);
    std::printf("listening on %s\n", listener_->where().c_str());
  }
  if (!settings_.control.empty()) {
    controlListener_ = korvane_sim::TcpListener::Listen(settings_.control, false);
    std::printf("control on %s\n", controlListener_->where().c_str());
  }
  std::fflush(stdout);
}

std::vector<pollfd> Server::Descriptors(int line) const {
  std::vector<pollfd> fds;
  fds.push_back({signalPipe[0], POLLIN, 0});
  if (line >= 0) fds.push_back({line, POLLIN, 0});
  // One driver at a time: further connections wait in the backlog.
  if (listener_ && !client_) fds.push_back({listener_->fd(), POLLIN, 0});
  if (controlListener_) fds.push_back({controlListener_->fd(), POLLIN, 0});
  for (const ControlClient& c : controls_) fds.push_back({c.fd.get(), POLLIN, 0});
  if (stdinInput_.fd >= 0) fds.push_back({stdinInput_.fd, POLLIN, 0});
  return fds;
}

int Server::TimeoutMs() const {
  int timeout = 1000;
  if (const auto due = sim_.NextDue()) {
    const auto wait = (*due - Now()).count();
    timeout = static_cast<int>(std::clamp<int64_t>(wait, 0, 1000));
  }
  return timeout;
}

void Server::DropClient(const char* why) {
  std::printf("%s\n", why);
  std::fflush(stdout);
  client_.Reset();
  sim_.ResetLine();
}

void Server::ReadLine(int line) {
  unsigned char buffer[4096];
  const ssize_t n = read(line, buffer, sizeof buffer);
  if (n > 0) {
    const SimTime at = Now();
    if (settings_.tap) settings_.tap(false, {buffer, static_cast<size_t>(n)}, at);
    sim_.Receive({buffer, static_cast<size_t>(n)}, at);
  } else if (!pty_ && (n == 0 || (errno != EAGAIN && errno != EINTR))) {
    DropClient("driver disconnected");
  }
}

void Server::ReadControl(int fd) {
  for (auto it = controls_.begin(); it != controls_.end(); ++it) {
    if (it->fd.get() != fd) continue;
    std::vector<std::string> lines;
    bool open = it->input.Read(lines);
    for (const std::string& l : lines) {
      const std::string answer = Command(l);
      open = open && korvane_sim::WriteAll(it->fd.get(),
                                           reinterpret_cast<const unsigned char*>(answer.data()),
                                           answer.size(), 1000);
    }
    if (!open) controls_.erase(it);
    break;
  }
}

bool Server::Handle(const pollfd& p, int line) {
  if (p.fd == signalPipe[0]) return false;
  if (p.fd == line) {
    ReadLine(line);
  } else if (listener_ && p.fd == listener_->fd()) {
    client_ = listener_->Accept();
    if (client_) {
      sim_.ResetLine();
      std::printf("driver connected\n");
      std::fflush(stdout);
    }
  } else if (controlListener_ && p.fd == controlListener_->fd()) {
    if (UniqueFd c = controlListener_->Accept()) {
      const int fd = c.get();
      controls_.push_back({std::move(c), TextInput{fd, {}}});
    }
  } else if (p.fd == stdinInput_.fd) {
    std::vector<std::string> lines;
    if (!stdinInput_.Read(lines)) stdinInput_.fd = -1;
    for (const std::string& l : lines) {
      std::fputs(Command(l).c_str(), stdout);
      std::fflush(stdout);
    }
  } else {
    ReadControl(p.fd);
  }
  return true;
}

void Server::SendOutput() {
  const int out = Line();
  const SimTime outAt = Now();
  const std::vector<Bytes> output = sim_.TakeOutput(outAt);
  if (pty_ && !output.empty()) {
    if (const size_t stale = pty_->DropUnread(kPtyBacklog)) {
      std::printf("nobody reads %s: %zu stale bytes dropped\n", pty_->path().c_str(), stale);
      std::fflush(stdout);
    }
  }
  for (const Bytes& chunk : output) {
    if (out < 0) continue;  // no driver: the bytes are lost, as on an open line
    if (settings_.tap) settings_.tap(true, chunk, outAt);
    if (pty_) {
      korvane_sim::WriteAll(out, chunk.data(), chunk.size(), 100);
    } else if (!korvane_sim::WriteAll(out, chunk.data(), chunk.size(), 2000)) {
      DropClient("driver connection lost");
      break;
    }
  }
}

void Server::Run() {
  for (;;) {
    const int line = Line();
    std::vector<pollfd> fds = Descriptors(line);
    if (poll(fds.data(), fds.size(), TimeoutMs()) < 0 && errno != EINTR) {
      throw std::runtime_error("poll failed");
    }
    bool stop = false;
    for (const pollfd& p : fds) {
      if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
      stop = !Handle(p, line) || stop;
    }
    if (stop) break;
    SendOutput();
  }
}

}  // namespace

void Serve(korvane_sim::Simulator& sim, const ServeSettings& settings) {
  CatchSignals();
  Server server(sim, settings);
  server.Open();
  server.Run();
}
