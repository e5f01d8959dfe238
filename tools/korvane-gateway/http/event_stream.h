// One client of GET /events: the tag objects told by the board, queued
// until the connection's thread writes them as Server-Sent Events, with a
// comment line every 15 s while nothing changes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "board/tag_board.h"

namespace gateway {

class EventStream {
 public:
  EventStream(TagBoard& board, std::shared_ptr<std::atomic<bool>> stopping);
  ~EventStream();
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;
  // The next text to write: events, or a keep-alive comment after 15 s of
  // quiet; empty when the gateway stops.
  std::string Next();

 private:
  void Push(const Json& object);
  TagBoard& board_;
  std::shared_ptr<std::atomic<bool>> stopping_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> events_;
  int listener_ = 0;
};

// "event: tag\ndata: {...}\n\n"
std::string TagEvent(const Json& object);

}  // namespace gateway
