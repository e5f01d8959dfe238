// The simulator's end of the soak's line: a loop port, or a TCP connection on
// loopback that the line drops every so many frames. On the way to the
// driver and back every byte may be changed (byte noise), but never into or
// out of 0x10, so that frame boundaries stay where the simulator put them
// and every frame it sends reaches the driver as one frame, whole or
// damaged. The line counts the frames it delivered, so that the driver's
// count of packets received can be held against it.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "hostcomm/host.h"
#include "korvane_bus/deframer.h"
#include "korvane_sim/simulator.h"

namespace e2e {

struct SoakLineCounters {
  uint64_t framesDelivered = 0;  // complete frames handed to the driver's side
  uint64_t bytesChanged = 0;     // by byte noise, both directions
  uint64_t connections = 0;      // TCP: accepted
  uint64_t drops = 0;            // TCP: connections the line closed
};

class SoakLine {
 public:
  virtual ~SoakLine() = default;
  // The port name the driver opens.
  virtual std::string Port() const = 0;
  // Moves what is due between the simulator and the driver; the host's poll
  // calls it.
  virtual void Pump() = 0;
  const SoakLineCounters& counters() const { return counters_; }

 protected:
  SoakLine(korvane_sim::Simulator& sim, double byteNoise, uint32_t seed)
      : sim_(sim), noise_(byteNoise), random_(seed) {}
  // toDriver picks the direction, each with its own memory of a 0x10 that
  // ended the last chunk.
  void Noise(hostcomm::Bytes& bytes, bool toDriver);
  // Counts the frames that end in these bytes, delivered in order.
  void CountFrames(const hostcomm::Bytes& bytes);
  // True while a frame has begun but not ended on the way to the driver,
  // from the 0x10 of its start marker on: a close right after that 0x10
  // would leave half a start marker with the driver.
  bool InsideFrame() const { return frames_.Pending(); }

  korvane_sim::Simulator& sim_;
  SoakLineCounters counters_;

 private:
  double noise_;
  std::mt19937 random_;
  bool noiseAfterDle_[2] = {false, false};
  korvane_bus::Deframer frames_;  // the frames on the way to the driver
};

// Loop port "loop:NAME": the driver's writes reach the simulator at once.
std::unique_ptr<SoakLine> MakeLoopLine(korvane_sim::Simulator& sim, const std::string& name,
                                       double byteNoise, uint32_t seed);
// TCP on 127.0.0.1 (a free port): closes the connection after every
// dropEveryFrames frames delivered (0: never), between two frames; the host's
// TCP port connects again by itself.
std::unique_ptr<SoakLine> MakeTcpLine(korvane_sim::Simulator& sim, uint64_t dropEveryFrames,
                                      double byteNoise, uint32_t seed);

}  // namespace e2e
