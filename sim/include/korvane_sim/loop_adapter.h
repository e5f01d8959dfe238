// Runs a Simulator in-process behind a "loop:NAME" port of the host stand-in:
// what the driver writes to the port goes into the simulator at once, and
// the simulator's output is injected for the driver to read.
//
//   hostcomm::Reset();
//   korvane_sim::Simulator sim(config, database);
//   korvane_sim::LoopAdapter line(sim, "bus1");    // the driver opens "loop:bus1"
//   hostcomm::SetPoll(10, [&] { line.Pump(); channel.Poll(); });
//   hostcomm::Advance(5000);
//
// Replies without a delay fault are injected during the driver's own write.
// Everything timed (delayed or paced output, dynamics, alarm events) waits
// for Pump(), which takes the host clock (hostcomm::Now()) as the simulator's.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace hostcomm {
class LoopEnd;
}

namespace korvane_sim {

class Simulator;

class LoopAdapter {
 public:
  LoopAdapter(Simulator& simulator, const std::string& loopName);
  ~LoopAdapter();  // detaches from the loop
  LoopAdapter(const LoopAdapter&) = delete;
  LoopAdapter& operator=(const LoopAdapter&) = delete;

  // Advances the simulator to the host's time and injects what is due.
  void Pump();
  // Host time (ms) at which Pump next has something to do.
  std::optional<uint32_t> NextDue() const;

 private:
  void Flush();

  Simulator& simulator_;
  std::shared_ptr<hostcomm::LoopEnd> loop_;
};

}  // namespace korvane_sim
