// Eight minutes of a faulty bus: noise, lost, repeated and split frames and a
// unit that never answers, with a host that re-issues its reads every second
// and withdraws a request it has waited for too long, as I/O servers do.
// Every request must end exactly once, and every value read must be the
// simulator's.
#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "shared/sim_bus.h"

namespace e2e {
namespace {

constexpr uint32_t kSessionMs = 480000;
constexpr uint32_t kHostTimeoutMs = 12000;

std::string Units() {
  auto unit = [](const std::string& address, const std::string& extra, double base) {
    auto n = [&](double v) { return std::to_string(v + base); };
    return "{\"address\": \"" + address + "\", \"groups\": 2" + extra +
           ", \"points\": {\"1.*.0\": " + n(21.5) + ", \"1.*.1\": " + n(20.25) +
           ", \"1.*.2\": \"06:30\", \"1.*.3\": \"22:00\", \"1.*.4\": " + n(3.75) +
           ", \"1.*.5\": {\"value\": " + n(120) +
           ", \"encoding\": \"integer\"}"
           ", \"2.*.0\": true, \"2.*.1\": false, \"2.*.2\": true"
           ", \"2.*.3\": \"2024-05-01T12:30:00Z\", \"2.*.4\": \"2024-05-01T12:30:00Z\""
           ", \"3.*.0\": \"Circuit " +
           address +
           "\", \"3.*.1\": \"Roof\""
           ", \"12.*.0\": " +
           n(18.5) + ", \"12.*.1\": true, \"12.*.2\": false}}";
  };
  return "[" + unit("1:5", "", 0) + ", " + unit("1:6g", "", 1) + ", " +
         unit("2:3", ", \"silent\": true", 2) + "]";
}

const char kFaults[] = R"([
  {"fault": "noise", "probability": 0.05, "noiseBytes": 6},
  {"fault": "drop", "direction": "out", "probability": 0.03},
  {"fault": "drop", "direction": "in", "probability": 0.03},
  {"fault": "duplicate", "probability": 0.05},
  {"fault": "split", "probability": 0.3, "maxChunk": 7, "gapMs": 20},
  {"fault": "corrupt", "probability": 0.01}
])";

std::vector<Point> Points() {
  std::vector<Point> points;
  for (const char* u : {"1:5", "1:6g"}) {
    const std::string unit = u;
    const std::vector<Point> some = {
        {unit, 1, 0, 0, kScanList, Form::Number},
        {unit, 1, 1, 1, kScanList, Form::Number},
        {unit, 1, 0, 2, kScanList, Form::Number},
        {unit, 1, 0, 5, kScanList, Form::Integer},
        {unit, 2, 1, 1, kScanList, Form::OnOff},
        {unit, 3, 0, 0, kScanList, Form::Text},
        {unit, 1, 1, 3, 0, Form::Number},
        {unit, 2, 0, 3, 0, Form::Date},
        {unit, 3, 1, 1, 0, Form::Text},
        {unit, 12, 0, 2, kPeriodic, Form::OnOff},
        {unit, 1, 0, 4, kWholeBlock, Form::Float},
        {unit, 2, 0, 4, kWholeBlock, Form::Clock},
        {unit, 12, 1, 0, kWholeBlock, Form::Float},
    };
    points.insert(points.end(), some.begin(), some.end());
  }
  // Every request to the silent unit holds the bus for 15 s: a few will do.
  points.push_back({"2:3", 1, 0, 0, kScanList, Form::Number});
  points.push_back({"2:3", 1, 1, 3, 0, Form::Number});
  return points;
}

// One request of the host and what became of it.
struct Tracked {
  std::unique_ptr<hostcomm::Request> request;  // freed once it has ended
  int point = -1;                              // -1: not a read
  std::string unit;
  uint32_t issued = 0;
  bool withdrawn = false;
  bool answered = false;
  int32_t result = 0;
  std::string value;
};

class Soak : public SimBus {
 protected:
  void SetUp() override {
    SimBus::SetUp();
    hostcomm::SetLogSink([this](const std::string& line) { hostLog_.push_back(line); });
  }

  Tracked& Track(std::unique_ptr<hostcomm::Request> r, const std::string& unit, int point) {
    Tracked& t = tracked_.emplace_back();
    t.request = std::move(r);
    t.point = point;
    t.unit = unit;
    t.issued = hostcomm::Now();
    return t;
  }

  // Notes every request that has ended since the last look and gives its
  // block back: the driver must never touch it again.
  void Collect() {
    for (Tracked& t : tracked_) {
      if (!t.request || t.request->Busy()) continue;
      EXPECT_EQ(t.request->completions, 1) << "request ended without an answer";
      t.answered = true;
      t.result = Result(*t.request);
      if (t.point >= 0) t.value = Got(points_[t.point], *t.request);
      t.request.reset();
    }
  }

  void Withdraw(Tracked& t) {
    t.request->dcb.commandCode = kCmdCancel;
    channel_->Submit(*t.request);
    EXPECT_FALSE(t.request->Busy());
    EXPECT_EQ(t.request->completions, 0);
    // 19 would mean the driver had let go of a request it never answered.
    EXPECT_EQ(Result(*t.request), 0);
    t.withdrawn = true;
    t.request.reset();
  }

  void WithdrawOverdue() {
    for (Tracked& t : tracked_) {
      if (t.request && t.request->Busy() && hostcomm::Now() - t.issued > kHostTimeoutMs) {
        Withdraw(t);
      }
    }
  }

  bool Waiting(const Tracked* t) const { return t != nullptr && t->request != nullptr; }

  std::vector<Point> points_ = Points();
  std::deque<Tracked> tracked_;
  std::vector<std::string> hostLog_;
};

TEST_F(Soak, EveryRequestEndsOnceAndEveryValueReadIsTheSimulators) {
  // No idle slow-down: more traffic for the faults to strike.
  Start(Units(), kFaults, {{"IdleSlowDown", "1"}});
  for (const char* u : {"1:5", "1:6g", "2:3"}) {
    auto init = channel_->InitUnit(u);
    units_[u] = init->dcb.unit;
    Track(std::move(init), u, -1);
  }
  std::vector<Tracked*> current(points_.size(), nullptr);
  const auto live = AddressOf("1:5");
  for (uint32_t second = 0; second * 1000 < kSessionMs; ++second) {
    for (size_t i = 0; i < points_.size(); ++i) {
      if (!Waiting(current[i])) current[i] = &Track(Read(points_[i]), points_[i].unit, int(i));
    }
    if (second % 10 == 5) {
      for (const char* u : {"1:5", "1:6g", "2:3"}) {
        auto status = channel_->Make(kCmdStatusUnit);
        status->dcb.unit = units_[u];
        channel_->Submit(*status);
        Track(std::move(status), u, -1);
      }
    }
    if (second % 15 == 7) {
      // Writes of the values the unit holds, so that reads stay comparable.
      auto w1 =
          channel_->Write(units_["1:5"], 1, 0, 2, 7, {'0', '6', ':', '3', '0', 0}, 47, kScanList);
      Track(std::move(w1), "1:5", -1);
      auto w2 = channel_->Write(units_["1:6g"], 2, 1, 1, 0, {0, 1}, 15, kScanList);  // off
      Track(std::move(w2), "1:6g", -1);
    }
    if (second % 20 == 11) sim_->RaiseAlarm(live, {{1, 0, 1}, {1, 0, 0}}, Now());
    for (int step = 0; step < 10; ++step) {
      hostcomm::Advance(100);
      Collect();
    }
    WithdrawOverdue();
  }
  // The host stops asking; what still waits is answered or withdrawn.
  hostcomm::Advance(30000);
  Collect();
  for (Tracked& t : tracked_) {
    if (t.request) Withdraw(t);
  }
  hostcomm::Advance(20000);
  Collect();

  std::set<int> readOk;
  size_t answered = 0;
  size_t withdrawn = 0;
  for (const Tracked& t : tracked_) {
    EXPECT_NE(t.answered, t.withdrawn);
    answered += t.answered;
    withdrawn += t.withdrawn;
    if (!t.answered) continue;
    const bool silent = t.unit == "2:3";
    if (silent) {
      EXPECT_NE(t.result, 0) << t.unit;
    } else {
      const std::set<int32_t> allowed = {0, 20, 21, 23, 30};
      EXPECT_TRUE(allowed.count(t.result)) << t.result;
    }
    if (t.point >= 0 && t.result == 0) {
      const Point& p = points_[t.point];
      EXPECT_EQ(t.value, Expected(p)) << Describe(p);
      readOk.insert(t.point);
    }
  }
  // Every point of the units that answer was read at least once.
  for (size_t i = 0; i < points_.size(); ++i) {
    EXPECT_EQ(readOk.count(int(i)) != 0, points_[i].unit != "2:3") << Describe(points_[i]);
  }
  EXPECT_GT(withdrawn, 0u);
  EXPECT_GT(answered, withdrawn);
  const StatisticsRecord s = channel_->Statistics();
  EXPECT_EQ(Count(s, kStatOutstandingDcbs), 0);
  EXPECT_GT(Count(s, kStatResentPackets), 0);
  EXPECT_GT(Count(s, kStatAlarmEvents), 0);
  for (const std::string& line : hostLog_) {
    EXPECT_EQ(line.find("request block"), std::string::npos) << line;
    EXPECT_EQ(line.find("destroyed while busy"), std::string::npos) << line;
  }
  // The faults did strike.
  const auto* c = sim_->Counters(live);
  ASSERT_NE(c, nullptr);
  EXPECT_GT(c->faults.size(), 2u);
}

}  // namespace
}  // namespace e2e
