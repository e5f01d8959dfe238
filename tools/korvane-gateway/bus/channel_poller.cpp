#include "bus/channel_poller.h"

#include "output/result_codes.h"

namespace gateway {
namespace {

// A port that did not open is tried again after this. A unit that does not
// answer after 10 s, then twice as long each time up to 5 minutes: while the
// driver tries to reach it, the line is not free for the other units.
constexpr auto kPortRetry = std::chrono::seconds(5);
constexpr auto kUnitRetryFirst = std::chrono::seconds(10);
constexpr auto kUnitRetryLast = std::chrono::seconds(300);
// Reads in flight at once on one channel: the driver answers a read in its
// next cache pass, once a second, so every tag may have one out.
constexpr size_t kMaxReadsInFlight = 100000;
// Units taken into use at once.
constexpr size_t kUnitsAtOnce = 8;
// Host time of one step.
constexpr uint32_t kStepMs = 10;

int32_t ResultOfAnswer(const poll::Json& answer) {
  const auto it = answer.find("result");
  return it != answer.end() && it->is_number_integer() ? it->get<int32_t>() : -1;
}

std::string MeaningOfAnswer(const poll::Json& answer) {
  std::string meaning = answer.value("meaning", std::string());
  if (meaning.empty()) meaning = answer.value("error", std::string());
  return meaning;
}

}  // namespace

ChannelPoller::ChannelPoller(const poll::Options& options, TagBoard& board,
                             std::vector<size_t> tags, WriteQueue& writes, std::ostream& log)
    : options_(options),
      board_(board),
      tags_(std::move(tags)),
      writes_(writes),
      log_(log),
      output_(poll::Format::Json, discard_),
      session_(options_, output_, log),
      due_(tags_.size()),
      reading_(tags_.size(), false) {
  std::map<std::string, size_t> numbers;
  for (size_t t : tags_) {
    const std::string& unit = board_.Tags()[t].unit;
    auto it = numbers.emplace(unit, units_.size()).first;
    if (it->second == units_.size()) units_.push_back(unit);
    unitOf_.push_back(it->second);
  }
  unitReady_.assign(units_.size(), false);
}

bool ChannelPoller::Ready(const std::string& unit) const {
  for (size_t u = 0; u < units_.size(); ++u) {
    if (units_[u] == unit) return unitReady_[u];
  }
  return false;
}

void ChannelPoller::SetReady(const std::string& unit, bool ready) {
  for (size_t u = 0; u < units_.size(); ++u) {
    if (units_[u] == unit) unitReady_[u] = ready;
  }
}

int ChannelPoller::Setup() { return session_.Setup(); }

std::vector<size_t> ChannelPoller::TagsOf(const std::string& unit) const {
  std::vector<size_t> out;
  for (size_t t : tags_) {
    if (board_.Tags()[t].unit == unit) out.push_back(t);
  }
  return out;
}

void ChannelPoller::OpenPort() {
  if (Clock::now() < nextOpen_) return;
  int exit = 0;
  poll::Json answer = session_.Open("", &exit);
  if (exit == 0) {
    log_ << "korvane-gateway: " << options_.port << " open\n" << std::flush;
    return;
  }
  nextOpen_ = Clock::now() + kPortRetry;
  PortLost(ResultOfAnswer(answer), MeaningOfAnswer(answer));
  log_ << "korvane-gateway: " << options_.port << " did not open (" << MeaningOfAnswer(answer)
       << "); trying again in 5 s\n"
       << std::flush;
}

void ChannelPoller::PortLost(int32_t result, const std::string& meaning) {
  board_.SetUnitDown(tags_, true, result, meaning.empty() ? "port down" : meaning);
  unitReady_.assign(units_.size(), false);
}

void ChannelPoller::TakeUnits() {
  // A few units at a time, and a unit that did not answer before alone: while
  // the driver tries to reach a unit that does not answer the line is busy,
  // and the other takes wait behind it.
  if (unitsInFlight_.size() >= kUnitsAtOnce) return;
  for (size_t u = 0; u < units_.size(); ++u) {
    const std::string& unit = units_[u];
    if (unitReady_[u] || unitsInFlight_.count(unit)) continue;
    auto retry = unitRetry_.find(unit);
    if (retry != unitRetry_.end() && Clock::now() < retry->second) continue;
    const bool failedBefore = retry != unitRetry_.end();
    if (failedBefore && !unitsInFlight_.empty()) return;
    unitsInFlight_[unit] = session_.SubmitUnit(unit);
    if (failedBefore || unitsInFlight_.size() >= kUnitsAtOnce) return;
  }
}

void ChannelPoller::UnitsAnswered() {
  for (auto it = unitsInFlight_.begin(); it != unitsInFlight_.end();) {
    poll::Tracked* t = it->second;
    if (!t->done) {
      ++it;
      continue;
    }
    const std::string unit = it->first;
    if (t->status == "ok") {
      SetReady(unit, true);
      unitPause_.erase(unit);
      board_.SetUnitDown(TagsOf(unit), false, 0, "");
    } else {
      auto pause = unitPause_.emplace(unit, kUnitRetryFirst).first;
      unitRetry_[unit] = Clock::now() + pause->second;
      pause->second = std::min<Clock::duration>(pause->second * 2, kUnitRetryLast);
      board_.SetUnitDown(TagsOf(unit), true, ResultOfAnswer(t->answer), MeaningOfAnswer(t->answer));
    }
    it = unitsInFlight_.erase(it);
  }
}

void ChannelPoller::SubmitReads() {
  const Clock::time_point now = Clock::now();
  for (size_t i = 0; i < tags_.size() && reads_.size() < kMaxReadsInFlight; ++i) {
    if (reading_[i] || now < due_[i] || !unitReady_[unitOf_[i]]) continue;
    const Tag& tag = board_.Tags()[tags_[i]];
    due_[i] = now + std::chrono::duration_cast<Clock::duration>(
                        std::chrono::duration<double>(tag.intervalSeconds));
    reading_[i] = true;
    reads_.push_back(Read{i, session_.SubmitRead(tag.unit, tag.point, tag.type, options_.flags)});
  }
}

void ChannelPoller::SubmitWrites() {
  for (WriteOrder& order : writes_.TakeAll()) {
    const Tag& tag = board_.Tags()[order.tag];
    if (!Ready(tag.unit)) {
      order.done(poll::Json{{"tag", tag.name},
                            {"value", order.shown},
                            {"status", "failed"},
                            {"result", nullptr},
                            {"meaning", "unit " + tag.unit + " is not in use (not answering)"}});
      continue;
    }
    poll::Tracked* t = session_.SubmitWrite(tag.unit, tag.point, tag.type, order.raw, 0);
    inWrite_.push_back(Write{std::move(order), t});
  }
}

void ChannelPoller::ReadAnswered(size_t position, const poll::Tracked& t) {
  const Tag& tag = board_.Tags()[tags_[position]];
  Reading r;
  r.answered = true;
  r.result = ResultOfAnswer(t.answer);
  r.meaning = MeaningOfAnswer(t.answer);
  if (t.status == "ok" && t.value) {
    r.result = 0;
    r.value = EngineeringValue(tag, *t.value);
    r.time = std::chrono::system_clock::now();
    r.at = Clock::now();
  }
  board_.Update(tags_[position], r);
  if (r.result == 20) PortLost(r.result, r.meaning);
}

void ChannelPoller::Collect() {
  size_t kept = 0;
  for (Read& read : reads_) {
    if (!read.tracked->done) {
      reads_[kept++] = read;
      continue;
    }
    reading_[read.position] = false;
    ReadAnswered(read.position, *read.tracked);
  }
  reads_.resize(kept);
  for (auto it = inWrite_.begin(); it != inWrite_.end();) {
    if (!it->tracked->done) {
      ++it;
      continue;
    }
    WriteAnswered(it->order, *it->tracked);
    it = inWrite_.erase(it);
  }
  // Answers used: one pass over the session's requests, not one a request.
  session_.ForgetDone();
}

void ChannelPoller::WriteAnswered(const WriteOrder& order, const poll::Tracked& t) {
  const Tag& tag = board_.Tags()[order.tag];
  order.done(poll::Json{{"tag", tag.name},
                        {"value", order.shown},
                        {"status", t.status == "ok" ? "ok" : "failed"},
                        {"result", t.answer.contains("result") ? t.answer["result"] : nullptr},
                        {"meaning", MeaningOfAnswer(t.answer)}});
  // The value written is read back at once.
  for (size_t i = 0; i < tags_.size(); ++i) {
    if (tags_[i] == order.tag) due_[i] = Clock::time_point{};
  }
}

void ChannelPoller::Step() {
  if (!session_.IsOpen()) {
    OpenPort();
    if (!session_.IsOpen()) {
      // Writes cannot wait for a port that is not there.
      unitReady_.assign(units_.size(), false);
      SubmitWrites();
      session_.Pass(kStepMs);
      return;
    }
  }
  TakeUnits();
  SubmitWrites();
  SubmitReads();
  session_.Pass(kStepMs);
  UnitsAnswered();
  Collect();
}

void ChannelPoller::Abandon() {
  std::vector<WriteOrder> orders = writes_.TakeAll();
  for (Write& w : inWrite_) orders.push_back(std::move(w.order));
  inWrite_.clear();
  for (WriteOrder& order : orders) {
    order.done(poll::Json{{"tag", board_.Tags()[order.tag].name},
                          {"value", order.shown},
                          {"status", "failed"},
                          {"result", nullptr},
                          {"meaning", "the gateway is stopping"}});
  }
}

std::vector<std::pair<std::string, double>> ChannelPoller::Counters() {
  std::vector<std::pair<std::string, double>> out;
  for (const auto& [name, value] : session_.Counters()) out.emplace_back(name, value);
  return out;
}

}  // namespace gateway
