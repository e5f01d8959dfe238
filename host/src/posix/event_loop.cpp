#include "event_loop.h"

#include <poll.h>

#include <vector>

#include "ports.h"

namespace hostcomm {

void WaitForPortEvents(uint32_t timeoutMs) {
  std::vector<pollfd> fds;
  ForEachPort([&](Port& p) {
    short events = 0;
    const int fd = p.WaitFd(&events);
    if (fd >= 0) fds.push_back(pollfd{fd, events, 0});
  });
  // What became ready is found out by the ports' Pump that follows.
  ::poll(fds.data(), fds.size(), static_cast<int>(timeoutMs));
}

}  // namespace hostcomm
