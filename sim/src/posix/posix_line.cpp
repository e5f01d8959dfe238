#include "korvane_sim/posix_line.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "korvane_sim/listen_address.h"

namespace korvane_sim {
namespace {

std::string Reason() { return std::strerror(errno); }

void NonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) Reset(other.Release());
  return *this;
}

int UniqueFd::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::Reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

TcpListener TcpListener::Listen(std::string_view hostPort, bool allowRemote) {
  std::string problem;
  const auto parsed = ParseListenAddress(hostPort, &problem);
  if (!parsed) throw std::runtime_error(problem);
  const std::string& host = parsed->host;
  const std::string port = std::to_string(parsed->port);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (const int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    throw std::runtime_error("listen address '" + std::string(hostPort) + "': " + gai_strerror(rc));
  }
  sockaddr_in address{};
  std::memcpy(&address, found->ai_addr, sizeof address);
  freeaddrinfo(found);
  const bool loopback = (ntohl(address.sin_addr.s_addr) >> 24) == 127;
  if (!loopback && !allowRemote) {
    throw std::runtime_error("refusing to listen on " + host +
                             ", which is not a loopback address (see --allow-remote)");
  }
  TcpListener l;
  l.fd_.Reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!l.fd_) throw std::runtime_error("socket: " + Reason());
  const int on = 1;
  setsockopt(l.fd_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(l.fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error("cannot listen on " + std::string(hostPort) + ": " + Reason());
  }
  if (listen(l.fd_.get(), 4) != 0) throw std::runtime_error("listen: " + Reason());
  NonBlocking(l.fd_.get());
  socklen_t size = sizeof address;
  getsockname(l.fd_.get(), reinterpret_cast<sockaddr*>(&address), &size);
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  l.where_ = std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
  return l;
}

UniqueFd TcpListener::Accept() const {
  UniqueFd c(accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
  if (c) {
    const int on = 1;
    setsockopt(c.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  return c;
}

Pty Pty::Open() {
  int master = -1;
  int slave = -1;
  char name[256] = {};
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
    throw std::runtime_error("openpty: " + Reason());
  }
  Pty p;
  p.master_.Reset(master);
  p.slave_.Reset(slave);
  p.path_ = name;
  termios t{};
  if (tcgetattr(slave, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
  }
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  NonBlocking(master);
  return p;
}

size_t Pty::DropUnread(size_t limit) const {
  int waiting = 0;
  if (ioctl(slave_.get(), FIONREAD, &waiting) != 0 || waiting < 0 ||
      static_cast<size_t>(waiting) <= limit) {
    return 0;
  }
  tcflush(slave_.get(), TCIFLUSH);
  return static_cast<size_t>(waiting);
}

bool WriteAll(int fd, const unsigned char* bytes, size_t length, int timeoutMs) {
  bool socket = true;
  int waited = 0;
  while (length > 0) {
    const ssize_t n = socket ? send(fd, bytes, length, MSG_NOSIGNAL) : write(fd, bytes, length);
    if (n < 0 && socket && errno == ENOTSOCK) {
      socket = false;
      continue;
    }
    if (n > 0) {
      bytes += n;
      length -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
    if (waited >= timeoutMs) return false;
    pollfd p{fd, POLLOUT, 0};
    poll(&p, 1, 10);
    waited += 10;
  }
  return true;
}

}  // namespace korvane_sim
