#include "board/tag_board.h"

#include <cmath>

namespace gateway {
namespace {

// A trend keeps the last hour, and at most this many points.
constexpr int64_t kTrendMs = 3600 * 1000;
constexpr size_t kTrendPoints = 3600;
// A value that stays put is still noted in the trend this often.
constexpr int64_t kTrendQuietMs = 10 * 1000;

int64_t EpochMs(WallTime t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

}  // namespace

TagBoard::TagBoard(std::vector<Tag> tags)
    : tags_(std::move(tags)), readings_(tags_.size()), told_(tags_.size()), trends_(tags_.size()) {
  for (size_t i = 0; i < tags_.size(); ++i) byName_[tags_[i].name] = i;
}

std::optional<size_t> TagBoard::Find(const std::string& name) const {
  auto it = byName_.find(name);
  if (it == byName_.end()) return std::nullopt;
  return it->second;
}

bool TagBoard::Changed(size_t tag, Steady now) {
  const Tag& t = tags_[tag];
  const Reading& r = readings_[tag];
  Told& told = told_[tag];
  const Quality quality = QualityOf(t, r, now);
  bool changed = !told.any || quality != told.quality || r.result != told.result;
  if (!changed && r.value != told.value) {
    changed = !(r.value.is_number() && told.value.is_number()) ||
              std::abs(r.value.get<double>() - told.value.get<double>()) > t.deadband ||
              (t.deadband == 0 && r.value != told.value);
  }
  if (changed) told = Told{true, r.value, quality, r.result};
  return changed;
}

void TagBoard::Record(size_t tag) {
  const Reading& r = readings_[tag];
  if (r.result != 0 || !r.value.is_number()) return;
  Trend& trend = trends_[tag];
  const int64_t ms = EpochMs(r.time);
  trend.emplace_back(ms, r.value.get<double>());
  while (!trend.empty() && (trend.size() > kTrendPoints || trend.front().first < ms - kTrendMs))
    trend.pop_front();
}

void TagBoard::Update(size_t tag, const Reading& reading) {
  bool tell = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Reading& r = readings_[tag];
    const Json previous = r.value;
    const WallTime previousTime = r.time;
    const Steady previousAt = r.at;
    r = reading;
    // A failed read keeps the last value it had, with its time.
    if (reading.result != 0 || reading.value.is_null()) {
      r.value = previous;
      r.time = previousTime;
      r.at = previousAt;
    }
    ++updates_;
    tell = Changed(tag, std::chrono::steady_clock::now());
    const Trend& trend = trends_[tag];
    if (tell || (!trend.empty() && EpochMs(r.time) - trend.back().first >= kTrendQuietMs))
      Record(tag);
  }
  if (tell) Tell(tag);
}

void TagBoard::Sweep() {
  std::vector<size_t> changed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const Steady now = std::chrono::steady_clock::now();
    for (size_t i = 0; i < tags_.size(); ++i) {
      if (told_[i].any && Changed(i, now)) changed.push_back(i);
    }
  }
  for (size_t t : changed) Tell(t);
}

void TagBoard::SetUnitDown(const std::vector<size_t>& tags, bool down, int32_t result,
                           const std::string& meaning) {
  std::vector<size_t> changed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t t : tags) {
      Reading& r = readings_[t];
      r.unitDown = down;
      if (down) {
        r.answered = true;
        r.result = result;
        r.meaning = meaning;
      }
      if (Changed(t, std::chrono::steady_clock::now())) changed.push_back(t);
    }
  }
  for (size_t t : changed) Tell(t);
}

Reading TagBoard::ReadingOf(size_t tag) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return readings_[tag];
}

Json TagBoard::ObjectLocked(size_t tag, Steady now) const {
  const Tag& t = tags_[tag];
  const Reading& r = readings_[tag];
  Json o = Json::object();
  o["name"] = t.name;
  o["unit"] = t.unit;
  o["point"] = t.pointText;
  o["type"] = t.typeText;
  o["engineering_unit"] = t.engineeringUnit;
  o["description"] = t.description;
  o["writable"] = t.writable;
  o["value"] = r.value;
  o["quality"] = QualityName(QualityOf(t, r, now));
  o["result"] = r.result;
  o["meaning"] = r.meaning;
  if (r.value.is_null()) {
    o["age"] = nullptr;
    o["time"] = nullptr;
  } else {
    o["age"] = std::chrono::duration<double>(now - r.at).count();
    o["time"] = TimeText(r.time);
  }
  return o;
}

Json TagBoard::TagObject(size_t tag) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ObjectLocked(tag, std::chrono::steady_clock::now());
}

Json TagBoard::AllTags() const {
  std::lock_guard<std::mutex> lock(mutex_);
  const Steady now = std::chrono::steady_clock::now();
  Json all = Json::array();
  for (size_t i = 0; i < tags_.size(); ++i) all.push_back(ObjectLocked(i, now));
  return all;
}

Json TagBoard::History(const std::vector<std::string>& names) const {
  std::lock_guard<std::mutex> lock(mutex_);
  Json out = Json::object();
  for (const auto& name : names) {
    auto it = byName_.find(name);
    if (it == byName_.end() || !IsNumeric(tags_[it->second].type)) continue;
    Json points = Json::array();
    for (const auto& [ms, value] : trends_[it->second]) points.push_back(Json::array({ms, value}));
    out[name] = std::move(points);
  }
  return out;
}

int TagBoard::Listen(Listener fn) {
  std::lock_guard<std::mutex> lock(listenersMutex_);
  listeners_[nextListener_] = std::move(fn);
  return nextListener_++;
}

void TagBoard::StopListening(int id) {
  std::lock_guard<std::mutex> lock(listenersMutex_);
  listeners_.erase(id);
}

uint64_t TagBoard::Updates() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return updates_;
}

void TagBoard::Tell(size_t tag) {
  const Json object = TagObject(tag);
  std::lock_guard<std::mutex> lock(listenersMutex_);
  for (auto& [id, fn] : listeners_) fn(tag, object);
}

}  // namespace gateway
