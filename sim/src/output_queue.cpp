#include "output_queue.h"

#include <algorithm>

namespace korvane_sim {

void OutputQueue::Push(Micros ready, std::vector<Chunk> chunks) {
  if (chunks.empty()) return;
  auto at = std::upper_bound(items_.begin(), items_.end(), ready,
                             [](Micros r, const Item& item) { return r < item.ready; });
  // A frame partly on the line is never overtaken.
  if (at == items_.begin() && !items_.empty() && items_.front().next > 0) ++at;
  items_.insert(at, Item{ready, std::move(chunks), 0, Micros{0}});
}

Micros OutputQueue::LineTime(uint32_t baud, size_t bytes) {
  if (baud == 0) return Micros{0};
  // Ten bits a byte: start, eight data bits, stop.
  return Micros{(static_cast<int64_t>(bytes) * 10'000'000 + baud - 1) / baud};
}

Micros OutputQueue::Duration(size_t bytes) const { return LineTime(baud_, bytes); }

Micros OutputQueue::FinishOfNext(const Item& item) const {
  const Chunk& chunk = item.chunks[item.next];
  const Micros ready = item.next == 0 ? item.ready : item.lastAt + chunk.gapBefore;
  return std::max(ready, lineFree_) + Duration(chunk.bytes.size());
}

std::vector<OutputQueue::Delivery> OutputQueue::Take(Micros now) {
  std::vector<Delivery> out;
  while (!items_.empty()) {
    Item& item = items_.front();
    const Micros finish = FinishOfNext(item);
    if (finish > now) break;
    Chunk& chunk = item.chunks[item.next];
    out.push_back(Delivery{finish, std::move(chunk.bytes), std::move(chunk.note)});
    lineFree_ = finish;
    item.lastAt = finish;
    if (++item.next == item.chunks.size()) items_.pop_front();
  }
  return out;
}

std::optional<Micros> OutputQueue::NextDue() const {
  if (items_.empty()) return std::nullopt;
  return FinishOfNext(items_.front());
}

}  // namespace korvane_sim
