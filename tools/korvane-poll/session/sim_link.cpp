#include "session/sim_link.h"

#if KORVANE_POLL_WITH_SIM
#include <hostcomm/host.h>
#include <korvane_sim/config.h>
#include <korvane_sim/database.h>
#include <korvane_sim/simulator.h>
#include <sys/stat.h>

namespace poll {
namespace {

class InProcessSimulator : public SimLink {
 public:
  InProcessSimulator(std::unique_ptr<korvane_sim::Simulator> sim,
                     std::shared_ptr<hostcomm::LoopEnd> loop, uint32_t nowMs)
      : sim_(std::move(sim)), loop_(std::move(loop)), now_(nowMs) {
    // The driver's writes reach the simulator at once; its answers go back
    // when they are due.
    loop_->OnWrite([this](const hostcomm::Bytes& bytes) {
      sim_->Receive(bytes, korvane_sim::SimTime(now_));
      Deliver();
    });
  }
  ~InProcessSimulator() override { loop_->OnWrite(nullptr); }

  void Tick(uint32_t nowMs) override {
    now_ = nowMs;
    sim_->Advance(korvane_sim::SimTime(now_));
    Deliver();
  }

 private:
  void Deliver() {
    for (auto& chunk : sim_->TakeOutput(korvane_sim::SimTime(now_))) loop_->Inject(chunk);
  }
  std::unique_ptr<korvane_sim::Simulator> sim_;
  std::shared_ptr<hostcomm::LoopEnd> loop_;
  uint32_t now_;
};

}  // namespace

std::unique_ptr<SimLink> SimLink::Start(const std::string& loopName, const std::string& config,
                                        const std::string& database, uint32_t nowMs,
                                        std::string* error) {
  // The simulator reports bad files by exceptions; they stop here.
  try {
    std::string file = config;
    if (file.empty()) {
      std::string example = database.substr(0, database.rfind('/') + 1) + "sim.json";
      struct stat st;
      if (::stat(example.c_str(), &st) == 0 && S_ISREG(st.st_mode)) file = example;
    }
    korvane_sim::Config c;
    if (!file.empty()) {
      c = korvane_sim::LoadConfig(file);
    } else {
      korvane_sim::ConfiguredUnit unit;
      unit.address = korvane_sim::UnitAddress{{1, 5}, false};
      c.units.push_back(unit);
    }
    c.database = database;
    auto sim =
        std::make_unique<korvane_sim::Simulator>(c, korvane_sim::Database::LoadDbf(database));
    return std::make_unique<InProcessSimulator>(std::move(sim), hostcomm::Loop(loopName), nowMs);
  } catch (const std::exception& e) {
    *error = "simulator: " + std::string(e.what());
    return nullptr;
  }
}

}  // namespace poll

#else

namespace poll {

std::unique_ptr<SimLink> SimLink::Start(const std::string&, const std::string&, const std::string&,
                                        uint32_t, std::string* error) {
  *error = "the in-process simulator is not part of this build";
  return nullptr;
}

}  // namespace poll
#endif
