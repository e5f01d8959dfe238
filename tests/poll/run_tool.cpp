#include "run_tool.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

std::vector<char*> Argv(const std::string& path, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

ToolRun RunTool(const std::string& path, const std::vector<std::string>& args,
                const std::string& input) {
  // A child that exits before reading all its input must not end the test.
  ::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) return {};
  auto argv = Argv(path, args);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
    ::execv(path.c_str(), argv.data());
    _exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // Standard input goes in while the outputs are drained, so that neither
  // side can block the other.
  size_t written = 0;
  if (input.empty()) {
    ::close(in[1]);
    in[1] = -1;
  } else {
    ::fcntl(in[1], F_SETFL, O_NONBLOCK);
  }
  ToolRun run;
  bool outOpen = true, errOpen = true;
  while (outOpen || errOpen) {
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
    int n = ::poll(fds, in[1] >= 0 ? 3 : 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    char buffer[4096];
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
      ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        (i == 0 ? run.out : run.err).append(buffer, static_cast<size_t>(got));
      } else {
        (i == 0 ? outOpen : errOpen) = false;
        ::close(fds[i].fd);
        (i == 0 ? out[0] : err[0]) = -1;
      }
    }
    if (in[1] >= 0 && (fds[2].revents & (POLLOUT | POLLERR))) {
      ssize_t put = ::write(in[1], input.data() + written, input.size() - written);
      if (put > 0) written += static_cast<size_t>(put);
      if (put < 0 || written == input.size()) {
        ::close(in[1]);
        in[1] = -1;
      }
    }
  }
  if (in[1] >= 0) ::close(in[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.exitCode = ExitCode(status);
  return run;
}

ToolRun RunOnTerminal(const std::string& path, const std::vector<std::string>& args,
                      unsigned short rows, unsigned short columns) {
  int master = -1;
  winsize size{};
  size.ws_row = rows;
  size.ws_col = columns;
  auto argv = Argv(path, args);
  pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    ::execv(path.c_str(), argv.data());
    _exit(127);
  }
  ToolRun run;
  if (pid < 0) return run;
  char buffer[4096];
  for (;;) {
    ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got > 0) {
      run.out.append(buffer, static_cast<size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the child has gone and closed the terminal
    }
  }
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.exitCode = ExitCode(status);
  return run;
}

Background::Background(const std::string& path, const std::vector<std::string>& args) {
  int out[2];
  if (::pipe(out) != 0) return;
  auto argv = Argv(path, args);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 2);
    ::execv(path.c_str(), argv.data());
    _exit(127);
  }
  ::close(out[1]);
  out_ = out[0];
}

Background::~Background() {
  if (pid_ > 0) Stop(SIGTERM);
}

ToolRun Background::Stop(int signal) {
  ToolRun run;
  if (pid_ <= 0) return run;
  ::kill(pid_, signal);
  char buffer[4096];
  for (;;) {
    ssize_t got = ::read(out_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    buffer_.append(buffer, static_cast<size_t>(got));
  }
  ::close(out_);
  out_ = -1;
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  run.exitCode = ExitCode(status);
  run.out = buffer_;
  return run;
}

bool Background::WaitForLine(const std::string& text, std::string* seen) {
  char buffer[1024];
  for (;;) {
    size_t found = buffer_.find(text);
    if (found != std::string::npos && buffer_.find('\n', found) != std::string::npos) {
      if (seen) *seen = buffer_;
      return true;
    }
    ssize_t got = ::read(out_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (seen) *seen = buffer_;
      return false;
    }
    buffer_.append(buffer, static_cast<size_t>(got));
  }
}
