// The tags and their readings, shared by the bus loop that fills them and
// the HTTP and MQTT sides that show them: every access holds the board's
// lock. A change is told to every listener (the live page's event streams,
// the MQTT side) with the tag's object.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "board/reading.h"
#include "tags/tag.h"

namespace gateway {

// The trend of a numeric tag: (epoch ms, value) of the last hour.
using Trend = std::deque<std::pair<int64_t, double>>;

class TagBoard {
 public:
  explicit TagBoard(std::vector<Tag> tags);
  const std::vector<Tag>& Tags() const { return tags_; }
  std::optional<size_t> Find(const std::string& name) const;

  // A read has come back: the reading replaces the tag's, and listeners
  // hear of it when it changed.
  void Update(size_t tag, const Reading& reading);
  // Tells of qualities that changed with time alone (a value grown old).
  void Sweep();
  // The unit of these tags stopped (or started) answering, or their port.
  void SetUnitDown(const std::vector<size_t>& tags, bool down, int32_t result,
                   const std::string& meaning);
  Reading ReadingOf(size_t tag) const;

  // The tag object of the API: name, unit, point, type, value, quality,
  // result, meaning, age, time and the rest.
  Json TagObject(size_t tag) const;
  Json AllTags() const;
  // {"A": [[ms, value], ...], ...}; unknown and text tags are left out.
  Json History(const std::vector<std::string>& names) const;

  using Listener = std::function<void(size_t tag, const Json& object)>;
  int Listen(Listener fn);
  void StopListening(int id);

  // How many readings were updated (for the metrics).
  uint64_t Updates() const;

 private:
  // What listeners were last told of a tag.
  struct Told {
    bool any = false;
    // An empty object, not null: see Tracked in session/session.h.
    Json value = Json::object();
    Quality quality = Quality::Stale;
    int32_t result = 0;
  };
  Json ObjectLocked(size_t tag, Steady now) const;
  // True when the tag moved beyond its deadband, or its quality or result
  // changed, since listeners were last told; then they count as told.
  bool Changed(size_t tag, Steady now);
  void Record(size_t tag);
  void Tell(size_t tag);

  const std::vector<Tag> tags_;
  std::map<std::string, size_t> byName_;
  mutable std::mutex mutex_;
  std::vector<Reading> readings_;
  std::vector<Told> told_;
  std::vector<Trend> trends_;
  uint64_t updates_ = 0;
  std::mutex listenersMutex_;
  std::map<int, Listener> listeners_;
  int nextListener_ = 1;
};

}  // namespace gateway
