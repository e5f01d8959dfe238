// The line towards the driver: frames waiting to go out, each at its own time,
// in chunks when a frame is split, paced like a serial line when a baud rate
// is set. A frame once begun is finished before the next one starts. (The
// other direction, from the driver, is paced in Simulator::Receive.)
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "korvane_sim/bytes.h"

namespace korvane_sim {

using Micros = std::chrono::microseconds;

class OutputQueue {
 public:
  struct Chunk {
    Bytes bytes;
    Micros gapBefore{0};  // after the previous chunk of the same frame
    std::string note;     // for the log
  };
  struct Delivery {
    Micros at;
    Bytes bytes;
    std::string note;
  };

  explicit OutputQueue(uint32_t baud = 0) : baud_(baud) {}
  // The time bytes take on a line of this baud rate, ten bits a byte; 0 for
  // baud 0 (no pacing).
  static Micros LineTime(uint32_t baud, size_t bytes);
  // Frames with equal ready times leave in the order they were pushed.
  void Push(Micros ready, std::vector<Chunk> chunks);
  std::vector<Delivery> Take(Micros now);
  std::optional<Micros> NextDue() const;
  void Clear() { items_.clear(); }
  bool empty() const { return items_.empty(); }

 private:
  struct Item {
    Micros ready;
    std::vector<Chunk> chunks;
    size_t next = 0;
    Micros lastAt{0};
  };
  Micros Duration(size_t bytes) const;
  Micros FinishOfNext(const Item& item) const;

  std::deque<Item> items_;
  Micros lineFree_{0};
  uint32_t baud_;
};

}  // namespace korvane_sim
