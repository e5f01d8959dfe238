// One open channel of the driver core with 40 units in use and a cache that
// the benchmarks fill through Driver: the channel's timers are never started,
// so a benchmark runs the cache timer, the scheduler and reception itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cache/cache.h"
#include "hostcomm/host.h"

namespace bench {

constexpr int kUnits = 40;
// Index 12, then 13 once its 256 groups are full (61,440 points): sub-indices
// 0-5, three-byte records.
constexpr uint8_t kIndex = 12;
constexpr int kIndices = 2;
constexpr int kSubIndices = 6;
constexpr int kGroups = 256;
constexpr uint8_t kScanListFlag = 2;

// The i-th point of a benchmark: spread round the units, then over
// sub-indices and groups of index 12, then of index 13.
struct Point {
  int16_t unit;
  uint8_t index;
  uint8_t group;
  uint8_t subIndex;
};
Point PointOf(int i);

class BenchChannel {
 public:
  explicit BenchChannel(const std::string& settings = "");
  ~BenchChannel();
  BenchChannel(const BenchChannel&) = delete;
  BenchChannel& operator=(const BenchChannel&) = delete;

  ChannelState* ch() const { return ch_; }
  int16_t slot() const { return slot_; }
  hostcomm::LoopEnd& loop() { return *loop_; }

  // Request blocks for reads of the points 0..n-1, not handed over yet:
  // building them is no part of what is measured.
  void Prepare(int n, uint8_t flags = 0);
  // Hands every prepared read to Driver.
  void SubmitAll();
  // Takes every waiting request out of the pending queue; the blocks stay for
  // the next SubmitAll.
  void WithdrawAll();
  // Every element valid, as after a reply, or wanting data again.
  void MarkAll(bool valid);
  // Withdraws everything and frees the cache.
  void Clear();
  size_t prepared() const { return requests_.size(); }

 private:
  std::string dir_;
  std::vector<uint8_t> block_;
  std::vector<UnitRecord> units_;
  std::vector<std::unique_ptr<hostcomm::Request>> requests_;
  std::shared_ptr<hostcomm::LoopEnd> loop_;
  int16_t slot_ = -1;
  ChannelState* ch_ = nullptr;
};

}  // namespace bench
