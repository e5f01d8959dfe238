// The TCP port's socket calls over Winsock.
#include "socket_calls.h"

#include "socket_addresses.h"
#include "windows_api.h"

namespace hostcomm {
namespace {

SOCKET Winsock(SocketHandle socket) { return static_cast<SOCKET>(socket); }

std::string LastSocketError() {
  return SystemErrorText(static_cast<unsigned long>(::WSAGetLastError()));
}

// Winsock is started on the first TCP port and stays for the life of the
// process: stopping it from a static destructor would run inside the
// library's unload, where Winsock must not be called.
bool StartWinsock() {
  // Runs once, on the first call; a failure is remembered as well and is the answer to every later
  // call.
  static const bool ready = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

}  // namespace

const short kSocketReadable = POLLIN;
const short kSocketWritable = POLLOUT;

bool ResolveTcpAddress(const std::string& host, const std::string& service, SocketAddress* address,
                       std::string* problem) {
  if (!StartWinsock()) {
    *problem = "Winsock could not be started: " + LastSocketError();
    return false;
  }
  // The lookup's own result is the error code here, so the text is made from it and not from
  // WSAGetLastError.
  const int rc = LookUpTcpAddress(host, service, address);
  if (rc == 0) return true;
  *problem = "cannot resolve " + host + ": " + SystemErrorText(static_cast<unsigned long>(rc));
  return false;
}

// The caller owns the socket returned and ends it with CloseSocket. After kNoSocket nothing is
// left open.
SocketHandle OpenStreamSocket(const SocketAddress& address, std::string* problem) {
  const SOCKET s = ::socket(SystemAddress(address).ss_family, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) {
    *problem = "socket: " + LastSocketError();
    return kNoSocket;
  }
  // Non-blocking mode is what lets StartConnect answer Pending and the transfer calls answer Again
  // instead of holding up the host.
  u_long nonBlocking = 1;
  if (::ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
    *problem = "non-blocking mode: " + LastSocketError();
    ::closesocket(s);
    return kNoSocket;
  }
  return static_cast<SocketHandle>(s);
}

void CloseSocket(SocketHandle socket) { ::closesocket(Winsock(socket)); }

void SetNoDelay(SocketHandle socket, bool on) {
  const BOOL value = on ? TRUE : FALSE;
  ::setsockopt(Winsock(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&value),
               sizeof value);
}

bool BindLocalPort(SocketHandle socket, const SocketAddress& address, uint16_t port,
                   std::string* problem) {
  // Address reuse has to be set before bind to have an effect on it.
  const BOOL one = TRUE;
  ::setsockopt(Winsock(socket), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&one),
               sizeof one);
  const SocketAddress any = AnyAddress(address, port);
  const sockaddr_storage local = SystemAddress(any);
  if (::bind(Winsock(socket), reinterpret_cast<const sockaddr*>(&local), any.length) == 0) {
    return true;
  }
  *problem = LastSocketError();
  return false;
}

// Pending is no failure: the attempt goes on in the background and CheckConnect has to be asked
// for its outcome. Only Failed fills in the problem.
ConnectState StartConnect(SocketHandle socket, const SocketAddress& address, std::string* problem) {
  const sockaddr_storage peer = SystemAddress(address);
  if (::connect(Winsock(socket), reinterpret_cast<const sockaddr*>(&peer), address.length) == 0) {
    return ConnectState::Connected;
  }
  // On a non-blocking socket this code means that the connect is under way.
  if (::WSAGetLastError() == WSAEWOULDBLOCK) return ConnectState::Pending;
  *problem = LastSocketError();
  return ConnectState::Failed;
}

// A failed connect shows in the exception set, a finished one in the write
// set.
ConnectState CheckConnect(SocketHandle socket, std::string* problem) {
  const SOCKET s = Winsock(socket);
  fd_set writable;
  fd_set failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(s, &writable);
  FD_SET(s, &failed);
  // A zero timeout makes select() a mere look at the sockets that returns at once.
  timeval none{0, 0};
  // No result yet and a failing select() both count as pending, so a time limit on the connect is
  // up to the caller.
  if (::select(0, nullptr, &writable, &failed, &none) <= 0) return ConnectState::Pending;
  if (!FD_ISSET(s, &failed)) return ConnectState::Connected;
  // The reason for a connect that failed in the background is kept with the socket and is fetched
  // by SO_ERROR.
  int error = 0;
  int length = sizeof error;
  ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
  *problem = SystemErrorText(static_cast<unsigned long>(error));
  return ConnectState::Failed;
}

// May take fewer bytes than offered; count says how many, and the rest is the caller's to send
// again. Count is written only with Done, the problem only with Failed.
IoState SendSome(SocketHandle socket, const uint8_t* bytes, size_t length, size_t* count,
                 std::string* problem) {
  const int n =
      ::send(Winsock(socket), reinterpret_cast<const char*>(bytes), static_cast<int>(length), 0);
  if (n >= 0) {
    *count = static_cast<size_t>(n);
    return IoState::Done;
  }
  if (::WSAGetLastError() == WSAEWOULDBLOCK) return IoState::Again;
  *problem = LastSocketError();
  return IoState::Failed;
}

// Room must not be 0: recv() would then return 0, which is read here as the peer having closed.
IoState ReceiveSome(SocketHandle socket, uint8_t* buffer, size_t room, size_t* count,
                    std::string* problem) {
  const int n = ::recv(Winsock(socket), reinterpret_cast<char*>(buffer), static_cast<int>(room), 0);
  if (n > 0) {
    *count = static_cast<size_t>(n);
    return IoState::Done;
  }
  // Zero bytes is the peer's orderly end of the connection, not an absence of data; that shows as
  // WSAEWOULDBLOCK.
  if (n == 0) return IoState::Closed;
  if (::WSAGetLastError() == WSAEWOULDBLOCK) return IoState::Again;
  *problem = LastSocketError();
  return IoState::Failed;
}

}  // namespace hostcomm
