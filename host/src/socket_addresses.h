// Socket addresses, which BSD sockets and Winsock spell the same way: the
// system's socket headers come with this one.
#pragma once

#ifdef _WIN32
#include "windows_api.h"
#else
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <string>

#include "socket_calls.h"

namespace hostcomm {

// The system's form of the address, to hand to its calls.
sockaddr_storage SystemAddress(const SocketAddress& address);
// The first stream address of host and a numeric service; 0, or the
// resolver's error code.
int LookUpTcpAddress(const std::string& host, const std::string& service, SocketAddress* address);
// Every local address of peer's family, at port.
SocketAddress AnyAddress(const SocketAddress& peer, uint16_t port);

}  // namespace hostcomm
