// The controller simulator inside the poller's process, on the far end of a
// loop port: the default port, so that the poller works without hardware.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace poll {

class SimLink {
 public:
  // Starts the simulator on the far end of the loop port loopName, with its
  // JSON configuration. Without one, the example configuration sim.json
  // beside the database, or else a single unit 1:5. The simulator always
  // answers from the poller's database, so that both see the same points.
  static std::unique_ptr<SimLink> Start(const std::string& loopName, const std::string& config,
                                        const std::string& database, uint32_t nowMs,
                                        std::string* error);
  virtual ~SimLink() = default;
  // Host time has moved on to nowMs: the simulator's own timing runs and
  // what it sends reaches the port.
  virtual void Tick(uint32_t nowMs) = 0;
};

}  // namespace poll
