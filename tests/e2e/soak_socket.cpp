/*
 * Runs one end of a loopback TCP line, built on Winsock calls on Windows and on the simulator's
 * POSIX helpers elsewhere. The constructor listens on port 0, so the system picks a free port, and
 * where() then gives the address to connect to. Accept must have succeeded before Receive or Send,
 * which both work on the one accepted connection. Receive returns at once and closes a connection
 * that has ended or broken, after which Connected is false; Send may wait for a slow reader.
 */
#include "soak_socket.h"

#include <stdexcept>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <sys/socket.h>

#include <cerrno>

#include "korvane_sim/posix_line.h"
#endif

namespace e2e {

#ifdef _WIN32

struct SoakSocket::Handles {
  SOCKET listener = INVALID_SOCKET;
  SOCKET connection = INVALID_SOCKET;
};

namespace {

void NonBlocking(SOCKET s) {
  u_long on = 1;
  ioctlsocket(s, FIONBIO, &on);
}

}  // namespace

SoakSocket::SoakSocket() : handles_(std::make_unique<Handles>()) {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("soak line: no Winsock");
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  // sin_port is still 0 here, so bind chooses the port; getsockname writes the chosen one back
  // into address, from which where_ is built.
  if (s == INVALID_SOCKET || bind(s, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(s, 4) != 0 || getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // The destructor does not run when a constructor throws, so the socket and the WSAStartup are
    // undone here.
    if (s != INVALID_SOCKET) closesocket(s);
    WSACleanup();
    throw std::runtime_error("soak line: cannot listen on 127.0.0.1");
  }
  NonBlocking(s);
  handles_->listener = s;
  where_ = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

SoakSocket::~SoakSocket() {
  Close();
  closesocket(handles_->listener);
  WSACleanup();
}

bool SoakSocket::Connected() const { return handles_->connection != INVALID_SOCKET; }

bool SoakSocket::Accept() {
  const SOCKET s = accept(handles_->listener, nullptr, nullptr);
  if (s == INVALID_SOCKET) return false;
  NonBlocking(s);
  const BOOL on = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  handles_->connection = s;
  return true;
}

size_t SoakSocket::Receive(uint8_t* buffer, size_t room) {
  const int n = recv(handles_->connection, reinterpret_cast<char*>(buffer), int(room), 0);
  if (n > 0) return size_t(n);
  // A recv of 0 means the other side has closed; WSAEWOULDBLOCK only means that nothing waits, and
  // the connection stays. Room must be above 0, since an empty read also returns 0.
  if (n == 0 || WSAGetLastError() != WSAEWOULDBLOCK) Close();
  return 0;
}

bool SoakSocket::Send(const uint8_t* bytes, size_t length) {
  // The limit covers the whole call, not each piece. The signed difference tested below stays
  // right when the tick count wraps to 0.
  const DWORD until = GetTickCount() + 1000;
  while (length > 0) {
    const int n = send(handles_->connection, reinterpret_cast<const char*>(bytes), int(length), 0);
    if (n > 0) {
      bytes += n;
      length -= size_t(n);
      continue;
    }
    if (WSAGetLastError() != WSAEWOULDBLOCK || int(GetTickCount() - until) > 0) return false;
    Sleep(1);
  }
  return true;
}

void SoakSocket::Close() {
  if (handles_->connection == INVALID_SOCKET) return;
  closesocket(handles_->connection);
  handles_->connection = INVALID_SOCKET;
}

#else

struct SoakSocket::Handles {
  korvane_sim::TcpListener listener;
  korvane_sim::UniqueFd connection;
};

// handles_ is declared before where_ and so is built first, which lets where_ read the listener's
// address.
SoakSocket::SoakSocket()
    : handles_(std::make_unique<Handles>(
          Handles{korvane_sim::TcpListener::Listen("127.0.0.1:0", false), {}})),
      where_(handles_->listener.where()) {}

SoakSocket::~SoakSocket() = default;

bool SoakSocket::Connected() const { return bool(handles_->connection); }

bool SoakSocket::Accept() {
  handles_->connection = handles_->listener.Accept();
  return bool(handles_->connection);
}

size_t SoakSocket::Receive(uint8_t* buffer, size_t room) {
  const ssize_t n = recv(handles_->connection.get(), buffer, room, MSG_DONTWAIT);
  if (n > 0) return size_t(n);
  if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) Close();
  return 0;
}

bool SoakSocket::Send(const uint8_t* bytes, size_t length) {
  return korvane_sim::WriteAll(handles_->connection.get(), bytes, length, 1000);
}

void SoakSocket::Close() { handles_->connection.Reset(); }

#endif

}  // namespace e2e
