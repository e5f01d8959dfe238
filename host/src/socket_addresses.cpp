#include "socket_addresses.h"

#ifndef _WIN32
#include <arpa/inet.h>
#include <netdb.h>
#endif

#include <algorithm>
#include <cstring>

namespace hostcomm {

static_assert(sizeof(sockaddr_storage) <= sizeof(SocketAddress::storage));

sockaddr_storage SystemAddress(const SocketAddress& address) {
  sockaddr_storage s{};
  std::memcpy(&s, address.storage, sizeof s);
  return s;
}

int LookUpTcpAddress(const std::string& host, const std::string& service, SocketAddress* address) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0 || found == nullptr) return rc;
  address->length = static_cast<int>(std::min<size_t>(found->ai_addrlen, sizeof address->storage));
  std::memcpy(address->storage, found->ai_addr, static_cast<size_t>(address->length));
  ::freeaddrinfo(found);
  return 0;
}

SocketAddress AnyAddress(const SocketAddress& peer, uint16_t port) {
  sockaddr_storage local{};
  SocketAddress any;
  if (SystemAddress(peer).ss_family == AF_INET6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&local);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_any;
    a->sin6_port = htons(port);
    any.length = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&local);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_ANY);
    a->sin_port = htons(port);
    any.length = sizeof *a;
  }
  std::memcpy(any.storage, &local, sizeof local);
  return any;
}

}  // namespace hostcomm
