// Timers and time stamps of the service callback over the virtual clock.
#include <utility>

#include "host_fixture.h"
#include "records/host/hostcomm.h"

extern "C" void Sleep(uint32_t milliseconds);

namespace {

struct Firing {
  int16_t channel;
  uint32_t at;
  bool operator==(const Firing&) const = default;
};
std::vector<Firing> firings;
HostService service;
int16_t restartId = -1;
int32_t restartMs = 0;

void Record(int16_t channel) { firings.push_back({channel, hostcomm::Now()}); }
// Starts a timer from inside a timer function, once.
void RecordAndRestart(int16_t channel) {
  Record(channel);
  if (restartId >= 0) service(kSvcTimerStart, std::exchange(restartId, -1), restartMs);
}
void SleepInside(int16_t channel) {
  Record(channel);
  Sleep(1500);
}

class TimersTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    firings.clear();
    service = hostcomm::ServiceFunction();
    restartId = -1;
  }
  int16_t Create(int16_t channel, TimerFunction fn = Record) {
    return static_cast<int16_t>(service(kSvcTimerCreate, channel, fn));
  }
  void Start(int16_t id, int32_t ms) { service(kSvcTimerStart, id, ms); }
};

TEST_F(TimersTest, FireInTimeOrderEachAtItsDueTime) {
  const int16_t a = Create(1), b = Create(2), c = Create(3);
  ASSERT_GE(a, 0);
  Start(a, 300);
  Start(b, 100);
  Start(c, 100);  // same due time as b, started later
  hostcomm::Advance(250);
  EXPECT_EQ(firings, (std::vector<Firing>{{2, 100}, {3, 100}}));
  EXPECT_EQ(hostcomm::Now(), 250u);
  hostcomm::Advance(1000);
  EXPECT_EQ(firings.back(), (Firing{1, 300}));
  EXPECT_EQ(firings.size(), 3u);  // each start fires once
}

TEST_F(TimersTest, RestartReplacesAndStopCancels) {
  const int16_t a = Create(1), b = Create(2);
  Start(a, 100);
  hostcomm::Advance(50);
  Start(a, 100);  // now due at 150
  Start(b, 60);
  service(kSvcTimerStop, b);
  hostcomm::Advance(500);
  EXPECT_EQ(firings, (std::vector<Firing>{{1, 150}}));
  service(kSvcTimerStop, int16_t{-1});  // ids never handed out are ignored
  Start(-1, 10);
  Start(0x7fff, 10);
  hostcomm::Advance(100);
  EXPECT_EQ(firings.size(), 1u);
}

TEST_F(TimersTest, AnIdKeptFromBeforeAResetReachesNoNewTimer) {
  const int16_t old = Create(1);
  hostcomm::Reset();
  const int16_t fresh = Create(2);
  EXPECT_NE(fresh, old);
  Start(old, 10);
  hostcomm::Advance(100);
  EXPECT_TRUE(firings.empty());
  Start(fresh, 10);
  hostcomm::Advance(100);
  EXPECT_EQ(firings, (std::vector<Firing>{{2, 110}}));
}

TEST_F(TimersTest, ATimerStartedFromATimerFiresAfterItNeverInside) {
  const int16_t a = Create(1, RecordAndRestart), b = Create(2, RecordAndRestart);
  Start(a, 100);
  Start(b, 100);
  restartId = a;  // a restarts itself for 0 ms when it fires
  restartMs = 0;
  hostcomm::Advance(100);
  // a, then b (started before a's restart), then a again: all at 100.
  EXPECT_EQ(firings, (std::vector<Firing>{{1, 100}, {2, 100}, {1, 100}}));
  Start(a, 20);
  restartId = b;
  restartMs = 30;
  hostcomm::Advance(100);
  EXPECT_EQ(firings.back(), (Firing{2, 150}));
}

TEST_F(TimersTest, PauseMovesTheClockWithoutFiringInsideTheCall) {
  const int16_t a = Create(1, SleepInside), b = Create(2);
  Start(a, 10);
  Start(b, 20);
  hostcomm::Advance(10);
  // b was due during the pause: it fired after a returned, at the time the
  // pause left the clock.
  EXPECT_EQ(firings, (std::vector<Firing>{{1, 10}, {2, 1510}}));
  EXPECT_EQ(hostcomm::Sleeps(), (std::vector<uint32_t>{1500}));
}

TEST_F(TimersTest, StampsCountMillisecondsOfHostTime) {
  hostcomm::Advance(40);
  const int32_t stamp = service(kSvcTimeNow);
  hostcomm::Advance(1234);
  EXPECT_EQ(service(kSvcTimeElapsed, int32_t{0}, stamp), 1234);
  EXPECT_EQ(Create(1, nullptr), -1);
}

TEST_F(TimersTest, PollRunsAtItsIntervalAndWhenBytesWait) {
  std::vector<uint32_t> polls;
  hostcomm::SetPoll(100, [&] { polls.push_back(hostcomm::Now()); });
  hostcomm::Advance(250);
  EXPECT_EQ(polls, (std::vector<uint32_t>{100, 200}));
  polls.clear();
  int16_t handle = 0;
  ASSERT_EQ(PortOpen("loop:poll", &handle, nullptr), 0);
  hostcomm::Loop("poll")->Inject({1, 2});
  hostcomm::Advance(10);
  EXPECT_EQ(polls, (std::vector<uint32_t>{260}));  // bytes waiting at the step's end
  hostcomm::SetPoll(0, nullptr);
  hostcomm::Advance(500);
  EXPECT_EQ(polls.size(), 1u);
}

TEST_F(TimersTest, RunUntilStopsWhenDoneOrAtTheLimit) {
  const int16_t a = Create(1);
  Start(a, 75);
  EXPECT_TRUE(hostcomm::RunUntil([] { return !firings.empty(); }, 1000, 10));
  EXPECT_EQ(hostcomm::Now(), 80u);
  EXPECT_FALSE(hostcomm::RunUntil([] { return false; }, 100, 30));
  EXPECT_EQ(hostcomm::Now(), 180u);
}

}  // namespace
