// Writes asked for from HTTP or MQTT, handed to the bus loop that owns the
// driver: the loop takes them at its next step and answers each when the
// driver has completed it.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "board/reading.h"

namespace gateway {

struct WriteOrder {
  size_t tag = 0;
  std::string raw;  // the value as the driver is to get it (unscaled), as text
  Json shown;       // the value as asked for
  std::function<void(const Json& answer)> done;  // {"tag", "value", "status", "result", "meaning"}
};

class WriteQueue {
 public:
  void Push(WriteOrder order) {
    std::lock_guard<std::mutex> lock(mutex_);
    orders_.push_back(std::move(order));
  }
  std::vector<WriteOrder> TakeAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<WriteOrder> out(std::make_move_iterator(orders_.begin()),
                                std::make_move_iterator(orders_.end()));
    orders_.clear();
    return out;
  }

 private:
  std::mutex mutex_;
  std::deque<WriteOrder> orders_;
};

}  // namespace gateway
