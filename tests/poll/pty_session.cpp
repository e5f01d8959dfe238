#include "pty_session.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace polltest {
namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

PtySession::PtySession(const std::string& path, const std::vector<std::string>& args,
                       const std::vector<std::string>& env, int rows, int columns)
    : screen_(rows, columns) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ == 0) {
    ::setenv("TERM", "xterm", 1);
    ::unsetenv("LINES");
    ::unsetenv("COLUMNS");
    ::unsetenv("NO_COLOR");
    for (const auto& e : env) {
      const size_t eq = e.find('=');
      if (eq == std::string::npos) {
        ::unsetenv(e.c_str());
      } else {
        ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
      }
    }
    ::execv(path.c_str(), argv.data());
    _exit(127);
  }
}

PtySession::~PtySession() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) ::close(master_);
}

bool PtySession::ReadSome(int timeoutMs) {
  if (master_ < 0) return false;
  pollfd fd{master_, POLLIN, 0};
  int n = ::poll(&fd, 1, timeoutMs);
  if (n < 0 && errno == EINTR) return true;
  if (n <= 0) return n == 0;
  char buffer[4096];
  ssize_t got = ::read(master_, buffer, sizeof buffer);
  if (got < 0 && errno == EINTR) return true;
  if (got <= 0) {
    // EIO once the program has gone and closed the terminal.
    ::close(master_);
    master_ = -1;
    return false;
  }
  const std::string bytes(buffer, static_cast<size_t>(got));
  output_ += bytes;
  screen_.Feed(bytes);
  return true;
}

bool PtySession::WaitFor(const std::function<bool(const VtScreen&)>& done, int timeoutMs) {
  const int64_t end = NowMs() + timeoutMs;
  while (!done(screen_)) {
    const int64_t left = end - NowMs();
    if (left <= 0) return false;
    if (!ReadSome(static_cast<int>(std::min<int64_t>(left, 100)))) return done(screen_);
  }
  return true;
}

void PtySession::Type(const std::string& keys) {
  if (master_ >= 0) (void)::write(master_, keys.data(), keys.size());
}

void PtySession::Resize(int rows, int columns) {
  screen_.Resize(rows, columns);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  if (master_ >= 0) ::ioctl(master_, TIOCSWINSZ, &size);
}

int PtySession::Finish(int timeoutMs) {
  const int64_t end = NowMs() + timeoutMs;
  while (master_ >= 0 && NowMs() < end) ReadSome(100);
  if (pid_ <= 0) return -1;
  int status = 0;
  if (master_ >= 0) {
    ::kill(pid_, SIGKILL);
  }
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace polltest
