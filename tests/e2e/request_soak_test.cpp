// A host that keeps a channel busy with every kind of request (reads singly,
// in scan lists and as blocks, writes, unit status, cancels of requests it
// has given up on, flushes) on a bad line: byte noise, lost, repeated, late
// and split frames, a unit that falls silent for a while and comes back, and
// on the TCP path a connection that drops every ten thousand frames. Every
// request must end exactly once (answered, or withdrawn or released by the
// host), every value read must be the simulator's, every write must land,
// and the driver must have counted every frame the line delivered. No unit
// may be starved: a request to a unit that answers must end within a bound,
// and the unit that comes back must be served again within one.
//
// KORVANE_SOAK_REQUESTS sets the number of host requests of each path
// (default 100000, 30000 on Windows): KORVANE_SOAK_REQUESTS=1000000 is the
// long run, best in the sanitizer build, whose leak check then covers it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "shared/sim_bus.h"
#include "soak_line.h"

namespace e2e {
namespace {

constexpr uint32_t kStepMs = 100;
// Bounds that follow from the pacing. A request goes out a poll interval
// (250 ms) after the reply to the one before; a frame lost either way costs a
// resend 5 s later. A round of the wanted elements is about twenty requests
// to the units that answer (per unit a scan list, the single reads and
// blocks, the unit block, the reads of the written elements), some 10 s.
// While the unit is silent its periodic scan list is asked once a round and
// holds the bus until the give-up 15 s later: such a round takes some 25 s.
// Every element is asked within one round, and a write goes out first once
// its element's read (in its turn) is in: a request to a unit that answers
// waits at most two silent rounds and a resend of its own, 55 s, so the host
// gives up on a request after 60 s, and none to a unit that answers may be
// withdrawn so. The unit that comes back wants its scan list within 4 s; a
// request to it still in flight is given up within 15 s, and it is asked
// within the next round: it must be served again within 30 s.
constexpr uint32_t kHostTimeoutMs = 60000;
constexpr uint32_t kReturnBoundMs = 30000;
constexpr double kByteNoise = 1e-4;
const char kSilentUnit[] = "2:3";

// korvane.dll under wine runs a third of the requests, so that it stays well
// under a minute beside the other tests: every socket call of its TCP path
// goes through the wine server.
#if defined(_WIN32)
constexpr uint64_t kDefaultRequests = 30000;
#else
constexpr uint64_t kDefaultRequests = 100000;
#endif

// A TCP drop every 10^4 frames (3000 in the shorter run under wine, which
// would otherwise see none).
constexpr uint64_t kDropEveryFrames = kDefaultRequests / 10;

uint64_t RequestTarget() {
  const char* text = std::getenv("KORVANE_SOAK_REQUESTS");
  if (text == nullptr || *text == 0) return kDefaultRequests;
  return std::strtoull(text, nullptr, 10);
}

std::string Units() {
  return "[" + UnitJson("1:5", 2, 0) + ", " + UnitJson("1:6g", 2, 1) + ", " +
         UnitJson(kSilentUnit, 2, 2) + "]";
}

// One percent each of lost frames (both ways), repeated and late replies;
// split frames; a few corrupted ones and noise between frames.
const char kFaults[] = R"([
  {"fault": "drop", "direction": "out", "probability": 0.01},
  {"fault": "drop", "direction": "in", "probability": 0.01},
  {"fault": "duplicate", "probability": 0.01},
  {"fault": "delay", "probability": 0.01, "delayMs": 500, "jitterMs": 4000},
  {"fault": "split", "probability": 0.2, "maxChunk": 7, "gapMs": 20},
  {"fault": "corrupt", "probability": 0.002},
  {"fault": "noise", "probability": 0.01, "noiseBytes": 6}
])";

std::vector<Point> ReadPoints() {
  std::vector<Point> points;
  for (const char* u : {"1:5", "1:6g"}) {
    const std::string unit = u;
    const std::vector<Point> some = {
        {unit, 1, 0, 0, kScanList, Form::Number},
        {unit, 1, 1, 1, kScanList | kPeriodic, Form::Number},
        {unit, 1, 0, 2, kScanList, Form::Number},
        {unit, 1, 0, 5, kScanList | kPeriodic, Form::Integer},
        {unit, 2, 1, 1, kScanList, Form::OnOff},
        {unit, 3, 0, 0, kScanList, Form::Text},
        {unit, 1, 1, 3, kPeriodic, Form::Number},
        {unit, 2, 0, 3, 0, Form::Date},
        {unit, 3, 1, 1, 0, Form::Text},
        {unit, 12, 0, 2, kPeriodic, Form::OnOff},
        {unit, 1, 0, 4, kWholeBlock | kPeriodic, Form::Float},
        {unit, 2, 0, 4, kWholeBlock, Form::Clock},
        {unit, 12, 1, 0, kWholeBlock, Form::Float},
    };
    points.insert(points.end(), some.begin(), some.end());
  }
  // While silent, every request to the unit holds the bus for 15 s: a few
  // will do.
  points.push_back({kSilentUnit, 1, 0, 0, kScanList, Form::Number});
  points.push_back({kSilentUnit, 1, 1, 3, 0, Form::Number});
  points.push_back({kSilentUnit, 3, 0, 0, kScanList | kPeriodic, Form::Text});
  return points;
}

// Points the host writes and never reads: a minutes value and an on/off
// value of each unit that answers, each write a new value.
struct WritePoint {
  std::string unit;
  uint8_t index, group, subIndex;
  bool minutes;  // else on/off
};
const WritePoint kWritePoints[] = {
    {"1:5", 1, 1, 2, true},
    {"1:5", 2, 0, 0, false},
    {"1:6g", 1, 1, 2, true},
    {"1:6g", 2, 0, 0, false},
};

enum class Kind { Read, Write, Status, Flush };

struct Tracked {
  uint64_t id = 0;  // never reused, unlike the address of a request block
  std::unique_ptr<hostcomm::Request> request;
  Kind kind = Kind::Read;
  int point = -1;  // read: ReadPoints index; write: kWritePoints index
  std::string unit;
  std::string written;  // write: the value the simulator must then hold
  uint32_t issued = 0;
  uint64_t flushesAtIssue = 0;
};

struct Totals {
  uint64_t issued = 0;
  uint64_t answered = 0;
  uint64_t withdrawn = 0;
  uint64_t released = 0;
  uint64_t readsOk = 0;
  uint64_t readsFailed = 0;
  uint64_t writesOk = 0;
  uint64_t cancels = 0;
  uint64_t flushes = 0;
  uint64_t statusRequests = 0;
  uint64_t silentReadsOkAfterReturn = 0;
  // Requests to the units that answer, withdrawn only because they waited
  // past the host's time-out, by kind; and the longest such a request waited.
  std::map<std::string, uint64_t> respondingTimedOut;
  uint32_t longestRespondingWait = 0;
  // Returns of the silent unit, those after which it was not served again
  // before it fell silent again or the run ended, and the longest time from a
  // return to the first value read from it.
  uint64_t returns = 0;
  uint64_t returnsNotServed = 0;
  uint32_t longestReturnWait = 0;
  std::map<int32_t, uint64_t> results;
};

class RequestSoak : public SimBus {
 protected:
  void SetUp() override {
    SimBus::SetUp();
    hostcomm::SetLogSink([this](const std::string& line) {
      if (line.find("request block") != std::string::npos ||
          line.find("destroyed while busy") != std::string::npos) {
        badLog_.push_back(line);
      }
    });
  }

  void TearDown() override {
    hostcomm::SetPoll(0, nullptr);
    channel_.reset();
    soakLine_.reset();
    SimBus::TearDown();
  }

  void StartOn(bool tcp) {
    const std::string json = "{\"database\": \"" + SimulatorDatabasePath() +
                             "\", \"seed\": 11, \"startTime\": \"2024-05-01T00:00:00Z\", "
                             "\"units\": " +
                             Units() + ", \"faults\": " + kFaults + "}";
    sim_ = std::make_unique<korvane_sim::Simulator>(korvane_sim::ParseConfig(json, "."));
    korvane_sim::FaultRule silence;
    silence.kind = korvane_sim::FaultKind::Silent;
    silence.direction = korvane_sim::Direction::In;
    silence.unit = AddressOf(kSilentUnit);
    silence.enabled = false;
    silence_ = &sim_->faults().Add(silence);
    soakLine_ = tcp ? MakeTcpLine(*sim_, kDropEveryFrames, kByteNoise, 5)
                    : MakeLoopLine(*sim_, "soak", kByteNoise, 5);
    // Short refresh and cache lives, no idle slow-down: traffic on the bus
    // for the faults to strike, not only answers from the cache.
    hostcomm::SetProfile("KORVANE", "IdleSlowDown", "1");
    hostcomm::SetProfile("KORVANE", "RefreshInterval", "3");
    hostcomm::SetProfile("KORVANE", "CacheLiveTime", "10000");
    channel_ = std::make_unique<hostcomm::Channel>(*driver_, soakLine_->Port(), 16);
    ASSERT_EQ(channel_->openResult(), 0);
    ASSERT_EQ(channel_->Start(), 0);
    hostcomm::SetPoll(10, [this] {
      soakLine_->Pump();
      channel_->Poll();
    });
  }

  Tracked& Track(std::unique_ptr<hostcomm::Request> r, Kind kind, const std::string& unit,
                 int point) {
    auto t = std::make_unique<Tracked>();
    t->request = std::move(r);
    t->kind = kind;
    t->unit = unit;
    t->point = point;
    t->issued = hostcomm::Now();
    t->flushesAtIssue = totals_.flushes;
    t->id = ++lastId_;
    ++totals_.issued;
    active_.push_back(std::move(t));
    return *active_.back();
  }

  bool Silent() const { return silence_->def().enabled; }

  // Notes every request that has ended since the last look and gives its
  // block back: the driver must never touch it again.
  void Collect() {
    for (auto& t : active_) {
      hostcomm::Request& r = *t->request;
      if (r.Busy()) continue;
      if (r.completions == 0) {
        // Given back unanswered: only a flush issued after it may do that.
        const int16_t hostResult = r.dcb.hostResult;  // a packed field: copied, not bound
        EXPECT_EQ(hostResult, kHostReleased);
        EXPECT_GT(totals_.flushes, t->flushesAtIssue) << "released without a flush";
        ++totals_.released;
      } else {
        EXPECT_EQ(r.completions, 1) << "request answered more than once";
        Answered(*t);
      }
      t.reset();
    }
    std::erase(active_, nullptr);
  }

  static bool ToRespondingUnit(const Tracked& t) {
    return !t.unit.empty() && t.unit != kSilentUnit;
  }

  static const char* KindName(Kind kind) {
    switch (kind) {
      case Kind::Read:
        return "read";
      case Kind::Write:
        return "write";
      case Kind::Status:
        return "status";
      case Kind::Flush:
        return "flush";
    }
    return "?";
  }

  void Answered(const Tracked& t) {
    ++totals_.answered;
    const int32_t result = Result(*t.request);
    ++totals_.results[result];
    if (ToRespondingUnit(t)) {
      totals_.longestRespondingWait =
          std::max(totals_.longestRespondingWait, hostcomm::Now() - t.issued);
    }
    if (t.kind == Kind::Read) {
      if (result != 0) {
        ++totals_.readsFailed;
        return;
      }
      ++totals_.readsOk;
      const Point& p = points_[t.point];
      EXPECT_EQ(Got(p, *t.request), Expected(p)) << Describe(p) << " at " << hostcomm::Now();
      if (p.unit == kSilentUnit && silenceEnded_ > 0 && t.issued > silenceEnded_) {
        ++totals_.silentReadsOkAfterReturn;
        if (!servedSinceReturn_) {
          servedSinceReturn_ = true;
          totals_.longestReturnWait =
              std::max(totals_.longestReturnWait, hostcomm::Now() - silenceEnded_);
        }
      }
    } else if (t.kind == Kind::Write && result == 0) {
      ++totals_.writesOk;
      const WritePoint& w = kWritePoints[t.point];
      EXPECT_EQ(sim_->Value(AddressOf(w.unit), {w.index, w.group, w.subIndex}), t.written)
          << w.unit << " " << int(w.index) << "." << int(w.group) << "." << int(w.subIndex);
    }
  }

  void Withdraw(Tracked& t) {
    t.request->dcb.commandCode = kCmdCancel;
    channel_->Submit(*t.request);
    EXPECT_FALSE(t.request->Busy());
    EXPECT_EQ(t.request->completions, 0);
    EXPECT_EQ(Result(*t.request), 0) << "cancel of a request the driver no longer held";
    ++totals_.withdrawn;
    ++totals_.cancels;
    ++totals_.issued;  // the cancel is a request of its own
    t.request.reset();
  }

  void WithdrawSome() {
    for (auto& t : active_) {
      const bool timedOut = hostcomm::Now() - t->issued > kHostTimeoutMs;
      if (t->request->Busy() && (timedOut || (t->kind == Kind::Read && random_() % 400 == 0))) {
        if (timedOut) NoteTimedOut(*t);
        Withdraw(*t);
        t.reset();
      }
    }
    std::erase(active_, nullptr);
  }

  void NoteTimedOut(const Tracked& t) {
    if (!ToRespondingUnit(t)) return;
    ++totals_.respondingTimedOut[KindName(t.kind)];
    totals_.longestRespondingWait =
        std::max(totals_.longestRespondingWait, hostcomm::Now() - t.issued);
  }

  // At the unit's next silence and at the end: was it served after its
  // last return?
  void NoteReturnServed() {
    if (silenceEnded_ == 0) return;
    if (!servedSinceReturn_) ++totals_.returnsNotServed;
    servedSinceReturn_ = true;  // counted once
  }

  void IssueWrites() {
    for (size_t i = 0; i < std::size(kWritePoints); ++i) {
      if (Waiting(writing_[i])) continue;
      const WritePoint& w = kWritePoints[i];
      const unsigned n = writeCount_++;
      std::unique_ptr<hostcomm::Request> r;
      std::string expected;
      if (w.minutes) {
        char text[6];
        std::snprintf(text, sizeof text, "%02u:%02u", n % 24, (n * 7) % 60);
        expected = text;
        r = channel_->Write(units_[w.unit], w.index, w.group, w.subIndex, 7, TextBytes(expected, 6),
                            47, kScanList);
      } else {
        const bool on = n % 2 == 0;
        expected = on ? "on" : "off";
        r = channel_->Write(units_[w.unit], w.index, w.group, w.subIndex, 0,
                            on ? hostcomm::Bytes{1, 0} : hostcomm::Bytes{0, 1}, 15, 0);
      }
      Tracked& t = Track(std::move(r), Kind::Write, w.unit, int(i));
      t.written = expected;
      writing_[i] = t.id;
    }
  }

  bool Waiting(uint64_t id) const {
    if (id == 0) return false;
    for (const auto& t : active_) {
      if (t->id == id) return true;
    }
    return false;
  }

  void Run(bool tcp) {
    const uint64_t target = RequestTarget();
    const auto wallStart = std::chrono::steady_clock::now();
    StartOn(tcp);
    for (const char* u : {"1:5", "1:6g", kSilentUnit}) {
      auto init = channel_->InitUnit(u);
      units_[u] = init->dcb.unit;
      Track(std::move(init), Kind::Status, u, -1);
    }
    std::vector<uint64_t> reading(points_.size(), 0);
    writing_.assign(std::size(kWritePoints), 0);
    const auto live = AddressOf("1:5");
    for (uint64_t step = 0; totals_.issued < target; ++step) {
      for (size_t i = 0; i < points_.size() && totals_.issued < target; ++i) {
        if (Waiting(reading[i])) continue;
        reading[i] = Track(Read(points_[i]), Kind::Read, points_[i].unit, int(i)).id;
      }
      if (step % 10 == 0) IssueWrites();
      if (step % 10 == 5) {
        for (const char* u : {"1:5", "1:6g", kSilentUnit}) {
          auto status = channel_->Make(kCmdStatusUnit);
          status->dcb.unit = units_[u];
          channel_->Submit(*status);
          Track(std::move(status), Kind::Status, u, -1);
          ++totals_.statusRequests;
        }
      }
      if (step % 200 == 130) sim_->RaiseAlarm(live, {{1, 1, 1}, {1, 0, 0}}, Now());
      if (step % 900 == 450) {
        Collect();
        auto flush = channel_->Make(kCmdFlush);
        ++totals_.flushes;
        channel_->Submit(*flush);
        Track(std::move(flush), Kind::Flush, "", -1);
      }
      // The unit falls silent for 30 s of every 150 s.
      if (step % 1500 == 1100) {
        NoteReturnServed();
        silence_->def().enabled = true;
      }
      if (step % 1500 == 1400) {
        silence_->def().enabled = false;
        silenceEnded_ = hostcomm::Now();
        servedSinceReturn_ = false;
        ++totals_.returns;
      }
      hostcomm::Advance(kStepMs);
      Collect();
      WithdrawSome();
    }
    // The host stops asking; what still waits is answered or withdrawn.
    silence_->def().enabled = false;
    const uint32_t asked = hostcomm::Now();
    for (uint32_t waited = 0; waited <= kHostTimeoutMs; waited += kStepMs) {
      hostcomm::Advance(kStepMs);
      Collect();
    }
    // A return just before the host stopped asking had no reads to serve.
    if (asked - silenceEnded_ >= kReturnBoundMs) NoteReturnServed();
    for (auto& t : active_) {
      NoteTimedOut(*t);
      Withdraw(*t);
      t.reset();
    }
    std::erase(active_, nullptr);
    // Late replies and resends die out; the line delivers what it still holds.
    hostcomm::Advance(20000);
    Collect();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();

    const StatisticsRecord s = channel_->Statistics();
    const SoakLineCounters& line = soakLine_->counters();
    const korvane_sim::LineCounters& simLine = sim_->line();
    std::printf(
        "soak %s: %llu requests (%llu answered, %llu withdrawn, %llu released; reads ok %llu, "
        "failed %llu; writes ok %llu; status %llu; cancels %llu; flushes %llu) in %u s of host "
        "time, %.1f s\n",
        tcp ? "tcp" : "loop", (unsigned long long)totals_.issued,
        (unsigned long long)totals_.answered, (unsigned long long)totals_.withdrawn,
        (unsigned long long)totals_.released, (unsigned long long)totals_.readsOk,
        (unsigned long long)totals_.readsFailed, (unsigned long long)totals_.writesOk,
        (unsigned long long)totals_.statusRequests, (unsigned long long)totals_.cancels,
        (unsigned long long)totals_.flushes, hostcomm::Now() / 1000, seconds);
    std::printf(
        "soak %s: simulator frames out %llu, in %llu (bad checksum %llu), delivered %llu; "
        "driver packets received %d, sent %d, resent %d, unrequested %d, cache hits %d, alarm "
        "events %d; bytes changed by noise %llu; connections %llu, drops %llu\n",
        tcp ? "tcp" : "loop", (unsigned long long)simLine.framesOut,
        (unsigned long long)simLine.framesIn, (unsigned long long)simLine.badChecksum,
        (unsigned long long)line.framesDelivered, Count(s, kStatPacketsReceived),
        Count(s, kStatSentPackets), Count(s, kStatResentPackets), Count(s, kStatUnrequestedPackets),
        Count(s, kStatCacheHits), Count(s, kStatAlarmEvents), (unsigned long long)line.bytesChanged,
        (unsigned long long)line.connections, (unsigned long long)line.drops);
    std::printf(
        "soak %s: longest wait of a request to a unit that answers %u ms; withdrawn after %u ms:",
        tcp ? "tcp" : "loop", totals_.longestRespondingWait, kHostTimeoutMs);
    if (totals_.respondingTimedOut.empty()) std::printf(" none");
    for (const auto& [kind, n] : totals_.respondingTimedOut) {
      std::printf(" %s %llu", kind.c_str(), (unsigned long long)n);
    }
    std::printf(
        "; the silent unit came back %llu times, not served after %llu, served after %u ms "
        "at the longest\n",
        (unsigned long long)totals_.returns, (unsigned long long)totals_.returnsNotServed,
        totals_.longestReturnWait);
    std::printf("soak %s: results", tcp ? "tcp" : "loop");
    for (const auto& [code, n] : totals_.results) {
      std::printf(" %d:%llu", code, (unsigned long long)n);
    }
    std::printf("\n");

    EXPECT_TRUE(active_.empty());
    EXPECT_EQ(totals_.issued,
              totals_.answered + totals_.withdrawn + totals_.released + totals_.cancels);
    EXPECT_GE(totals_.issued, target);
    // Every result is one the host knows.
    for (const auto& [code, n] : totals_.results) {
      EXPECT_TRUE((std::set<int32_t>{0, 20, 21, 23, 30}.count(code))) << code;
    }
    EXPECT_GT(totals_.readsOk, totals_.issued / 3);
    EXPECT_GT(totals_.writesOk, 0u);
    EXPECT_GT(totals_.silentReadsOkAfterReturn, 0u) << "the silent unit never came back";
    uint64_t timedOut = 0;
    for (const auto& [kind, n] : totals_.respondingTimedOut) timedOut += n;
    EXPECT_EQ(timedOut, 0u) << "requests to units that answer waited past " << kHostTimeoutMs
                            << " ms";
    EXPECT_EQ(totals_.returnsNotServed, 0u) << "the unit that came back was not served again";
    EXPECT_LE(totals_.longestReturnWait, kReturnBoundMs);
    EXPECT_EQ(Count(s, kStatOutstandingDcbs), 0);
    // Frames: every frame the line delivered was counted by the driver, good
    // or damaged; the simulator's frames not delivered were lost with a
    // dropped connection.
    EXPECT_EQ(uint64_t(uint32_t(Count(s, kStatPacketsReceived))), line.framesDelivered);
    if (tcp) {
      EXPECT_GE(simLine.framesOut, line.framesDelivered);
      EXPECT_GE(line.drops + 1, line.framesDelivered / kDropEveryFrames);
      EXPECT_GT(line.drops, 0u);
      EXPECT_GE(line.connections, line.drops + 1);
    } else {
      EXPECT_EQ(simLine.framesOut, line.framesDelivered);
    }
    EXPECT_GT(line.bytesChanged, 0u);
    EXPECT_GT(Count(s, kStatResentPackets), 0);
    EXPECT_GT(Count(s, kStatAlarmEvents), 0);
    EXPECT_TRUE(badLog_.empty()) << badLog_.front();
  }

  std::vector<Point> points_ = ReadPoints();
  std::vector<std::unique_ptr<Tracked>> active_;
  std::vector<uint64_t> writing_;
  uint64_t lastId_ = 0;
  unsigned writeCount_ = 0;
  Totals totals_;
  korvane_sim::Fault* silence_ = nullptr;
  uint32_t silenceEnded_ = 0;
  bool servedSinceReturn_ = false;
  std::unique_ptr<SoakLine> soakLine_;
  std::vector<std::string> badLog_;
  std::mt19937 random_{3};
};

TEST_F(RequestSoak, LoopLineEveryRequestEndsOnceAndEveryValueIsTheSimulators) { Run(false); }

TEST_F(RequestSoak, TcpLineWithDropsEveryRequestEndsOnceAndEveryValueIsTheSimulators) { Run(true); }

}  // namespace
}  // namespace e2e
