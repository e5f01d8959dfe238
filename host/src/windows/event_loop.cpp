// The real clock's wait on Windows: select() on the ports' sockets. A failed
// connect shows in the exception set, a finished one in the write set.
#include "event_loop.h"

#include "ports.h"
#include "windows_api.h"

namespace hostcomm {

void WaitForPortEvents(uint32_t timeoutMs) {
  fd_set readable;
  fd_set writable;
  fd_set failed;
  FD_ZERO(&readable);
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  bool any = false;
  ForEachPort([&](Port& p) {
    short events = 0;
    const int fd = p.WaitFd(&events);
    if (fd < 0 || readable.fd_count >= FD_SETSIZE || writable.fd_count >= FD_SETSIZE) return;
    const auto s = static_cast<SOCKET>(fd);
    if (events & POLLIN) FD_SET(s, &readable);
    if (events & POLLOUT) {
      FD_SET(s, &writable);
      FD_SET(s, &failed);
    }
    any = true;
  });
  // select() refuses three empty sets: without sockets the wait is a sleep.
  if (!any) {
    ::Sleep(timeoutMs);
    return;
  }
  timeval timeout{static_cast<long>(timeoutMs / 1000), static_cast<long>(timeoutMs % 1000) * 1000};
  // What became ready is found out by the ports' Pump that follows.
  ::select(0, &readable, &writable, &failed, &timeout);
}

}  // namespace hostcomm
