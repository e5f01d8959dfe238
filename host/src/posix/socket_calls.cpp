// The TCP port's socket calls over BSD sockets.
#include "socket_calls.h"

#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "socket_addresses.h"

namespace hostcomm {
namespace {

int Fd(SocketHandle socket) { return static_cast<int>(socket); }

// Interrupted or full: nothing moved, and nothing is wrong.
bool Retry(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

}  // namespace

const short kSocketReadable = POLLIN;
const short kSocketWritable = POLLOUT;

bool ResolveTcpAddress(const std::string& host, const std::string& service, SocketAddress* address,
                       std::string* problem) {
  const int rc = LookUpTcpAddress(host, service, address);
  if (rc == 0) return true;
  *problem = "cannot resolve " + host + ": " + ::gai_strerror(rc);
  return false;
}

SocketHandle OpenStreamSocket(const SocketAddress& address, std::string* problem) {
  const int fd =
      ::socket(SystemAddress(address).ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *problem = std::string("socket: ") + std::strerror(errno);
    return kNoSocket;
  }
  return fd;
}

void CloseSocket(SocketHandle socket) { ::close(Fd(socket)); }

void SetNoDelay(SocketHandle socket, bool on) {
  const int value = on ? 1 : 0;
  ::setsockopt(Fd(socket), IPPROTO_TCP, TCP_NODELAY, &value, sizeof value);
}

bool BindLocalPort(SocketHandle socket, const SocketAddress& address, uint16_t port,
                   std::string* problem) {
  const int one = 1;
  ::setsockopt(Fd(socket), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  const SocketAddress any = AnyAddress(address, port);
  const sockaddr_storage local = SystemAddress(any);
  if (::bind(Fd(socket), reinterpret_cast<const sockaddr*>(&local),
             static_cast<socklen_t>(any.length)) == 0) {
    return true;
  }
  *problem = std::strerror(errno);
  return false;
}

ConnectState StartConnect(SocketHandle socket, const SocketAddress& address, std::string* problem) {
  const sockaddr_storage peer = SystemAddress(address);
  if (::connect(Fd(socket), reinterpret_cast<const sockaddr*>(&peer),
                static_cast<socklen_t>(address.length)) == 0) {
    return ConnectState::Connected;
  }
  if (errno == EINPROGRESS) return ConnectState::Pending;
  *problem = std::strerror(errno);
  return ConnectState::Failed;
}

ConnectState CheckConnect(SocketHandle socket, std::string* problem) {
  pollfd p{Fd(socket), POLLOUT, 0};
  if (::poll(&p, 1, 0) <= 0) return ConnectState::Pending;
  int error = 0;
  socklen_t length = sizeof error;
  ::getsockopt(Fd(socket), SOL_SOCKET, SO_ERROR, &error, &length);
  if (error == 0) return ConnectState::Connected;
  *problem = std::strerror(error);
  return ConnectState::Failed;
}

IoState SendSome(SocketHandle socket, const uint8_t* bytes, size_t length, size_t* count,
                 std::string* problem) {
  const ssize_t n = ::send(Fd(socket), bytes, length, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n >= 0) {
    *count = static_cast<size_t>(n);
    return IoState::Done;
  }
  if (Retry(errno)) return IoState::Again;
  *problem = std::strerror(errno);
  return IoState::Failed;
}

IoState ReceiveSome(SocketHandle socket, uint8_t* buffer, size_t room, size_t* count,
                    std::string* problem) {
  const ssize_t n = ::recv(Fd(socket), buffer, room, MSG_DONTWAIT);
  if (n > 0) {
    *count = static_cast<size_t>(n);
    return IoState::Done;
  }
  if (n == 0) return IoState::Closed;
  if (Retry(errno)) return IoState::Again;
  *problem = std::strerror(errno);
  return IoState::Failed;
}

}  // namespace hostcomm
