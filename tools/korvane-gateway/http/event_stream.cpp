#include "http/event_stream.h"

#include <chrono>

namespace gateway {
namespace {

constexpr auto kKeepAlive = std::chrono::seconds(15);
// A client that does not keep up loses the oldest events beyond this.
constexpr size_t kMaxQueued = 20000;

}  // namespace

std::string TagEvent(const Json& object) { return "event: tag\ndata: " + object.dump() + "\n\n"; }

EventStream::EventStream(TagBoard& board, std::shared_ptr<std::atomic<bool>> stopping)
    : board_(board), stopping_(std::move(stopping)) {
  // The client starts with every tag as it stands.
  const Json all = board_.AllTags();
  for (const auto& object : all) events_.push_back(TagEvent(object));
  listener_ = board_.Listen([this](size_t, const Json& object) { Push(object); });
}

EventStream::~EventStream() { board_.StopListening(listener_); }

void EventStream::Push(const Json& object) {
  std::string event = TagEvent(object);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(event));
    while (events_.size() > kMaxQueued) events_.pop_front();
  }
  ready_.notify_one();
}

std::string EventStream::Next() {
  std::unique_lock<std::mutex> lock(mutex_);
  // In short slices, so that a gateway that stops is not kept waiting.
  const auto until = std::chrono::steady_clock::now() + kKeepAlive;
  while (events_.empty() && !*stopping_ && std::chrono::steady_clock::now() < until) {
    ready_.wait_for(lock, std::chrono::milliseconds(250));
  }
  if (*stopping_) return "";
  if (events_.empty()) return ": keep-alive\n\n";
  std::string out;
  while (!events_.empty() && out.size() < 65536) {
    out += events_.front();
    events_.pop_front();
  }
  return out;
}

}  // namespace gateway
