// The few socket calls the TCP port makes, one file of them per system
// (BSD sockets, Winsock). Every socket is non-blocking; every failure comes
// with the system's own text for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace hostcomm {

// A socket of the system; kNoSocket when there is none. It fits an int for
// the event loop's wait (file descriptors, and Winsock's small handles).
using SocketHandle = intptr_t;
constexpr SocketHandle kNoSocket = -1;

// The events the event loop's wait takes for a socket's data and for a
// connect that may have finished.
extern const short kSocketReadable;
extern const short kSocketWritable;

// A resolved address: the system's socket address, copied as it is.
struct SocketAddress {
  alignas(8) unsigned char storage[128] = {};
  int length = 0;
};

// Resolves "host" and a numeric service; false and what went wrong, as a
// phrase that can follow the port's name, when it cannot.
bool ResolveTcpAddress(const std::string& host, const std::string& service, SocketAddress* address,
                       std::string* problem);

// A non-blocking stream socket for the address's family; kNoSocket and the
// reason when none could be made.
SocketHandle OpenStreamSocket(const SocketAddress& address, std::string* problem);
void CloseSocket(SocketHandle socket);
void SetNoDelay(SocketHandle socket, bool on);
// Binds to the local port on every address of the family.
bool BindLocalPort(SocketHandle socket, const SocketAddress& address, uint16_t port,
                   std::string* problem);

enum class ConnectState { Connected, Pending, Failed };
// Starts connecting; Pending while the peer has not answered.
ConnectState StartConnect(SocketHandle socket, const SocketAddress& address, std::string* problem);
// How the connect started by StartConnect stands now, without waiting.
ConnectState CheckConnect(SocketHandle socket, std::string* problem);

enum class IoState { Done, Again, Closed, Failed };
// Done: *count bytes moved. Again: nothing could move now. Closed (receive
// only): the peer has closed. Failed: the connection is broken.
IoState SendSome(SocketHandle socket, const uint8_t* bytes, size_t length, size_t* count,
                 std::string* problem);
IoState ReceiveSome(SocketHandle socket, uint8_t* buffer, size_t room, size_t* count,
                    std::string* problem);

}  // namespace hostcomm
