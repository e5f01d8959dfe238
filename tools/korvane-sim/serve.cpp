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

}  // namespace

void Serve(korvane_sim::Simulator& sim, const ServeSettings& settings) {
  CatchSignals();
  const auto start = std::chrono::steady_clock::now();
  const auto now = [&start] {
    return std::chrono::duration_cast<SimTime>(std::chrono::steady_clock::now() - start);
  };

  std::optional<korvane_sim::TcpListener> listener;
  std::optional<korvane_sim::Pty> pty;
  if (settings.pty) {
    pty = korvane_sim::Pty::Open();
    std::printf("pty %s\n", pty->path().c_str());
  } else {
    listener = korvane_sim::TcpListener::Listen(settings.listen, settings.allowRemote);
    std::printf("listening on %s\n", listener->where().c_str());
  }
  std::optional<korvane_sim::TcpListener> controlListener;
  if (!settings.control.empty()) {
    controlListener = korvane_sim::TcpListener::Listen(settings.control, false);
    std::printf("control on %s\n", controlListener->where().c_str());
  }
  std::fflush(stdout);

  UniqueFd client;
  std::vector<ControlClient> controls;
  TextInput stdinInput{settings.readStdin ? STDIN_FILENO : -1, {}};
  const auto command = [&](const std::string& text) { return sim.Command(text, now()); };
  for (;;) {
    std::vector<pollfd> fds;
    fds.push_back({signalPipe[0], POLLIN, 0});
    const int line = pty ? pty->master() : client.get();
    if (line >= 0) fds.push_back({line, POLLIN, 0});
    // One driver at a time: further connections wait in the backlog.
    if (listener && !client) fds.push_back({listener->fd(), POLLIN, 0});
    if (controlListener) fds.push_back({controlListener->fd(), POLLIN, 0});
    for (const ControlClient& c : controls) fds.push_back({c.fd.get(), POLLIN, 0});
    if (stdinInput.fd >= 0) fds.push_back({stdinInput.fd, POLLIN, 0});

    int timeout = 1000;
    if (const auto due = sim.NextDue()) {
      const auto wait = (*due - now()).count();
      timeout = static_cast<int>(std::clamp<int64_t>(wait, 0, 1000));
    }
    if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
      throw std::runtime_error("poll failed");
    }
    bool stop = false;
    for (const pollfd& p : fds) {
      if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
      if (p.fd == signalPipe[0]) {
        stop = true;
      } else if (p.fd == line) {
        unsigned char buffer[4096];
        const ssize_t n = read(line, buffer, sizeof buffer);
        if (n > 0) {
          const SimTime at = now();
          if (settings.tap) settings.tap(false, {buffer, static_cast<size_t>(n)}, at);
          sim.Receive({buffer, static_cast<size_t>(n)}, at);
        } else if (!pty && (n == 0 || (errno != EAGAIN && errno != EINTR))) {
          std::printf("driver disconnected\n");
          std::fflush(stdout);
          client.Reset();
          sim.ResetLine();
        }
      } else if (listener && p.fd == listener->fd()) {
        client = listener->Accept();
        if (client) {
          sim.ResetLine();
          std::printf("driver connected\n");
          std::fflush(stdout);
        }
      } else if (controlListener && p.fd == controlListener->fd()) {
        if (UniqueFd c = controlListener->Accept()) {
          const int fd = c.get();
          controls.push_back({std::move(c), TextInput{fd, {}}});
        }
      } else if (p.fd == stdinInput.fd) {
        std::vector<std::string> lines;
        if (!stdinInput.Read(lines)) stdinInput.fd = -1;
        for (const std::string& l : lines) {
          std::fputs(command(l).c_str(), stdout);
          std::fflush(stdout);
        }
      } else {
        for (auto it = controls.begin(); it != controls.end(); ++it) {
          if (it->fd.get() != p.fd) continue;
          std::vector<std::string> lines;
          bool open = it->input.Read(lines);
          for (const std::string& l : lines) {
            const std::string answer = command(l);
            open = open && korvane_sim::WriteAll(
                               it->fd.get(), reinterpret_cast<const unsigned char*>(answer.data()),
                               answer.size(), 1000);
          }
          if (!open) controls.erase(it);
          break;
        }
      }
    }
    if (stop) break;
    const int out = pty ? pty->master() : client.get();
    const SimTime outAt = now();
    const std::vector<Bytes> output = sim.TakeOutput(outAt);
    if (pty && !output.empty()) {
      if (const size_t stale = pty->DropUnread(kPtyBacklog)) {
        std::printf("nobody reads %s: %zu stale bytes dropped\n", pty->path().c_str(), stale);
        std::fflush(stdout);
      }
    }
    for (const Bytes& chunk : output) {
      if (out < 0) continue;  // no driver: the bytes are lost, as on an open line
      if (settings.tap) settings.tap(true, chunk, outAt);
      if (pty) {
        korvane_sim::WriteAll(out, chunk.data(), chunk.size(), 100);
      } else if (!korvane_sim::WriteAll(out, chunk.data(), chunk.size(), 2000)) {
        std::printf("driver connection lost\n");
        std::fflush(stdout);
        client.Reset();
        sim.ResetLine();
        break;
      }
    }
  }
}
