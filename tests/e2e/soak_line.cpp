#include "soak_line.h"

#include <stdexcept>

#include "korvane_bus/framing.h"
#include "soak_socket.h"

namespace e2e {
namespace {

using korvane_bus::kDle;

korvane_sim::SimTime HostNow() { return korvane_sim::SimTime(hostcomm::Now()); }

class LoopLine : public SoakLine {
 public:
  LoopLine(korvane_sim::Simulator& sim, const std::string& name, double byteNoise, uint32_t seed)
      : SoakLine(sim, byteNoise, seed), name_(name), loop_(hostcomm::Loop(name)) {
    loop_->OnWrite([this](const hostcomm::Bytes& bytes) {
      hostcomm::Bytes in = bytes;
      Noise(in, false);
      sim_.Receive(in, HostNow());
      Pump();
    });
  }
  ~LoopLine() override { loop_->OnWrite(nullptr); }

  std::string Port() const override { return "loop:" + name_; }

  void Pump() override {
    for (korvane_sim::Bytes& chunk : sim_.TakeOutput(HostNow())) {
      CountFrames(chunk);
      Noise(chunk, true);
      loop_->Inject(chunk);
    }
  }

 private:
  std::string name_;
  std::shared_ptr<hostcomm::LoopEnd> loop_;
};

class TcpLine : public SoakLine {
 public:
  TcpLine(korvane_sim::Simulator& sim, uint64_t dropEvery, double byteNoise, uint32_t seed)
      : SoakLine(sim, byteNoise, seed), dropEvery_(dropEvery) {}

  std::string Port() const override { return "tcp:" + socket_.where(); }

  void Pump() override {
    if (!socket_.Connected()) {
      if (!socket_.Accept()) return;
      ++counters_.connections;
      sim_.ResetLine();
    }
    Receive();
    if (!socket_.Connected()) return;
    // The host has read everything written in earlier polls (loopback
    // delivers at once, and the host's ports are serviced after every
    // poll), so a close between two frames loses none that was sent.
    if (dropEvery_ != 0 && sinceDrop_ >= dropEvery_ && !InsideFrame()) {
      socket_.Close();
      ++counters_.drops;
      sinceDrop_ = 0;
      return;
    }
    for (korvane_sim::Bytes& chunk : sim_.TakeOutput(HostNow())) {
      const uint64_t before = counters_.framesDelivered;
      CountFrames(chunk);
      sinceDrop_ += counters_.framesDelivered - before;
      Noise(chunk, true);
      if (!socket_.Send(chunk.data(), chunk.size())) {
        throw std::runtime_error("soak line: the driver's side does not take the bytes");
      }
    }
  }

 private:
  void Receive() {
    uint8_t buffer[4096];
    while (const size_t n = socket_.Receive(buffer, sizeof buffer)) {
      hostcomm::Bytes in(buffer, buffer + n);
      Noise(in, false);
      sim_.Receive(in, HostNow());
    }
  }

  SoakSocket socket_;
  uint64_t dropEvery_;
  uint64_t sinceDrop_ = 0;
};

}  // namespace

void SoakLine::Noise(hostcomm::Bytes& bytes, bool toDriver) {
  if (noise_ <= 0) return;
  std::bernoulli_distribution hit(noise_);
  std::uniform_int_distribution<int> mask(1, 255);
  bool& afterDle = noiseAfterDle_[toDriver ? 1 : 0];
  for (uint8_t& b : bytes) {
    // A marker's code after its 0x10 stays as it is, as does the 0x10.
    const bool marker = afterDle;
    afterDle = b == kDle && !afterDle;
    if (b == kDle || marker || !hit(random_)) continue;
    uint8_t changed = 0;
    do {
      changed = static_cast<uint8_t>(b ^ mask(random_));
    } while (changed == kDle);
    b = changed;
    ++counters_.bytesChanged;
  }
}

void SoakLine::CountFrames(const hostcomm::Bytes& bytes) {
  for (const korvane_bus::CutFrame& frame : frames_.FeedKept(bytes)) {
    // Every frame that reaches its end marker, whatever its checksum.
    if (frame.status != korvane_bus::CutFrame::Status::Damaged) ++counters_.framesDelivered;
  }
}

std::unique_ptr<SoakLine> MakeLoopLine(korvane_sim::Simulator& sim, const std::string& name,
                                       double byteNoise, uint32_t seed) {
  return std::make_unique<LoopLine>(sim, name, byteNoise, seed);
}

std::unique_ptr<SoakLine> MakeTcpLine(korvane_sim::Simulator& sim, uint64_t dropEveryFrames,
                                      double byteNoise, uint32_t seed) {
  return std::make_unique<TcpLine>(sim, dropEveryFrames, byteNoise, seed);
}

}  // namespace e2e
