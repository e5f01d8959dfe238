// "loop:NAME": an in-process byte pipe. The driver holds one end as a port,
// a test or an in-process simulator the other (LoopEnd).
#include <algorithm>
#include <cctype>
#include <map>
#include <utility>

#include "hostcomm/host.h"
#include "port_settings.h"
#include "ports.h"
#include "reset.h"

namespace hostcomm {
namespace {

class LoopState final : public LoopEnd {
 public:
  LoopState() { parameters_["BOARDTYPE"] = "LOOP"; }

  void Inject(const Bytes& bytes) override {
    if (readAt_ == toDriver_.size()) {
      Drained();
    } else if (readAt_ >= kKeepReadBytes) {
      // A driver that never reads all: what it read goes now and then.
      toDriver_.erase(toDriver_.begin(), toDriver_.begin() + static_cast<std::ptrdiff_t>(readAt_));
      readAt_ = 0;
    }
    toDriver_.insert(toDriver_.end(), bytes.begin(), bytes.end());
  }
  Bytes PopWritten() override { return std::exchange(written_, Bytes{}); }
  void OnWrite(std::function<void(const Bytes&)> fn) override { onWrite_ = std::move(fn); }
  void SetParameter(const std::string& name, const std::string& value) override {
    parameters_[UpperCase(name)] = value;
  }
  std::string Parameter(const std::string& name) const override {
    auto it = parameters_.find(UpperCase(name));
    return it != parameters_.end() ? it->second : std::string();
  }
  void LimitWrites(int n) override { writeLimit_ = n; }
  void FailNextRead(int16_t code) override { failRead_ = code; }
  void FailStart(int16_t code) override { failStart_ = code; }
  bool Open() const override { return openPorts_ > 0; }

  // The driver's side.
  int16_t Start() { return failStart_; }
  int16_t Read(uint8_t* buffer, uint16_t* count) {
    if (failRead_ != 0) {
      *count = 0;
      return std::exchange(failRead_, 0);
    }
    const size_t n = std::min<size_t>(*count, toDriver_.size() - readAt_);
    std::copy_n(toDriver_.begin() + static_cast<std::ptrdiff_t>(readAt_), n, buffer);
    readAt_ += n;
    if (readAt_ == toDriver_.size()) Drained();
    *count = static_cast<uint16_t>(n);
    return 0;
  }
  uint16_t Write(const uint8_t* bytes, uint16_t length) {
    const uint16_t n =
        writeLimit_ >= 0 ? static_cast<uint16_t>(std::min<int>(writeLimit_, length)) : length;
    if (onWrite_) {
      // Copy: the simulator may replace its own callback.
      auto fn = onWrite_;
      fn(Bytes(bytes, bytes + n));
    } else {
      written_.insert(written_.end(), bytes, bytes + n);
    }
    return n;
  }
  bool BytesWaiting() const { return readAt_ < toDriver_.size(); }
  void Discard() {
    Drained();
    written_.clear();
  }
  void Attach() { ++openPorts_; }
  void Detach() { --openPorts_; }

 private:
  static constexpr size_t kKeepReadBytes = 64 * 1024;

  // Everything read is dropped once the driver has read it all: the buffer
  // keeps its room from one injection to the next.
  void Drained() {
    toDriver_.clear();
    readAt_ = 0;
  }

  Bytes toDriver_;
  size_t readAt_ = 0;  // toDriver_ before it the driver has read
  Bytes written_;
  std::function<void(const Bytes&)> onWrite_;
  std::map<std::string, std::string> parameters_;
  int writeLimit_ = -1;
  int16_t failRead_ = 0;
  int16_t failStart_ = 0;
  int openPorts_ = 0;
};

std::map<std::string, std::shared_ptr<LoopState>>& Loops() {
  static std::map<std::string, std::shared_ptr<LoopState>> loops;
  return loops;
}

std::shared_ptr<LoopState> LoopNamed(const std::string& name) {
  auto& slot = Loops()[name];
  if (!slot) slot = std::make_shared<LoopState>();
  return slot;
}

class LoopPort final : public Port {
 public:
  LoopPort(const std::string& name, std::shared_ptr<LoopState> loop)
      : Port("loop:" + name), loop_(std::move(loop)) {
    loop_->Attach();
  }
  ~LoopPort() override { loop_->Detach(); }

  int16_t Start() override { return loop_->Start(); }
  int16_t Read(uint8_t* buffer, uint16_t* count) override { return loop_->Read(buffer, count); }
  uint16_t Write(const uint8_t* bytes, uint16_t length) override {
    return loop_->Write(bytes, length);
  }
  std::string GetParameter(const std::string& name) override { return loop_->Parameter(name); }
  void SetParameter(const std::string& name, const std::string& value) override {
    loop_->SetParameter(name, value);
  }
  bool BytesWaiting() const override { return loop_->BytesWaiting(); }

 private:
  std::shared_ptr<LoopState> loop_;
};

}  // namespace

void ResetLoops() { Loops().clear(); }

void DiscardLoopBytes() {
  for (auto& [name, loop] : Loops()) loop->Discard();
}

std::shared_ptr<LoopEnd> Loop(const std::string& name) { return LoopNamed(name); }

int16_t OpenLoopPort(const std::string& loopName, std::unique_ptr<Port>* port) {
  if (loopName.empty()) return kPortBadName;
  *port = std::make_unique<LoopPort>(loopName, LoopNamed(loopName));
  return kPortOk;
}

}  // namespace hostcomm
