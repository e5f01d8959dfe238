// The only file of the simulator that knows the host stand-in.
#include "korvane_sim/loop_adapter.h"

#include "hostcomm/host.h"
#include "korvane_sim/simulator.h"

namespace korvane_sim {
namespace {

SimTime HostNow() { return SimTime(hostcomm::Now()); }

}  // namespace

LoopAdapter::LoopAdapter(Simulator& simulator, const std::string& loopName)
    : simulator_(simulator), loop_(hostcomm::Loop(loopName)) {
  loop_->OnWrite([this](const hostcomm::Bytes& bytes) {
    simulator_.Receive(bytes, HostNow());
    Flush();
  });
}

LoopAdapter::~LoopAdapter() { loop_->OnWrite(nullptr); }

void LoopAdapter::Flush() {
  for (const Bytes& chunk : simulator_.TakeOutput(HostNow())) loop_->Inject(chunk);
}

void LoopAdapter::Pump() { Flush(); }

std::optional<uint32_t> LoopAdapter::NextDue() const {
  const auto due = simulator_.NextDue();
  if (!due) return std::nullopt;
  return static_cast<uint32_t>(due->count());
}

}  // namespace korvane_sim
