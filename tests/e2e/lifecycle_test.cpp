// Channels opened and closed, and the library loaded and unloaded, many
// times over with requests still on the bus: after each close no timer or
// receive function of the channel runs again, no file descriptor is left
// behind, and (in the sanitizer build) nothing the driver allocated leaks.
#ifdef _WIN32
#include "hostcomm/win32_headers.h"
#else
#include <dirent.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "shared/sim_bus.h"
#include "soak_line.h"

#ifndef _WIN32
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));
#endif

namespace e2e {
namespace {

#ifdef _WIN32
// Handle values are multiples of four and a new handle takes the lowest free
// one, so a handle left open shows below this bound long before the process
// could hold that many.
constexpr uintptr_t kHandleValueBound = 0x4000;

// The process's open handles (files, sockets, events, threads), found by
// asking for each handle value's flags, which looks at this process's own
// table only. GetProcessHandleCount gives 0 under wine, and the system's
// handle table (NtQuerySystemInformation) is no way out: walking every
// process of the prefix crashes wine 8's server now and then, taking every
// test process running beside this one down with it.
std::optional<size_t> OpenDescriptors() {
  size_t open = 0;
  for (uintptr_t value = 4; value < kHandleValueBound; value += 4) {
    DWORD flags = 0;
    open += GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) != 0;
  }
  if (open == 0) return std::nullopt;
  return open;
}
#else
// The process's open file descriptors, sockets among them.
std::optional<size_t> OpenDescriptors() {
  size_t n = 0;
  DIR* d = opendir("/proc/self/fd");
  if (d == nullptr) return std::nullopt;
  while (const dirent* e = readdir(d)) n += e->d_name[0] != '.';
  closedir(d);
  return n;
}
#endif

// The count the cycles compare must see a single handle or descriptor more.
TEST(OpenDescriptorCount, SeesOneMoreWhileOneIsOpenAndNotAfterItIsClosed) {
  const std::optional<size_t> before = OpenDescriptors();
  ASSERT_TRUE(before.has_value());
#ifdef _WIN32
  const HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(OpenDescriptors(), *before + 1);
  CloseHandle(event);
#else
  const int fd = dup(1);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(OpenDescriptors(), *before + 1);
  close(fd);
#endif
  EXPECT_EQ(OpenDescriptors(), before);
}

const std::vector<Point>& CyclePoints() {
  static const std::vector<Point> points = {
      {"1:5", 1, 0, 0, kScanList, Form::Number}, {"1:5", 1, 1, 3, 0, Form::Number},
      {"1:5", 3, 0, 0, kScanList, Form::Text},   {"1:5", 1, 0, 4, kWholeBlock, Form::Float},
      {"1:5", 2, 1, 1, kScanList, Form::OnOff},
  };
  return points;
}

class Lifecycle : public SimBus {
 protected:
  void SetUp() override {
    SimBus::SetUp();
    const std::string json = "{\"database\": \"" + SimulatorDatabasePath() +
                             "\", \"seed\": 3, \"units\": [" + UnitJson("1:5", 2, 0) +
                             "], \"faults\": [{\"fault\": \"delay\", \"probability\": 0.2, "
                             "\"delayMs\": 300}]}";
    sim_ = std::make_unique<korvane_sim::Simulator>(korvane_sim::ParseConfig(json, "."));
  }

  void TearDown() override {
    hostcomm::SetPoll(0, nullptr);
    channel_.reset();
    line_.reset();
    SimBus::TearDown();
  }

  // Opens a channel on the line, takes the unit into use, sends reads and a
  // write and lets some of them reach the bus; closes the channel with what
  // is still waiting, and checks that nothing of it runs after the close.
  void OneCycle(SoakLine& line, std::mt19937& random) {
    channel_ = std::make_unique<hostcomm::Channel>(*driver_, line.Port(), 16);
    ASSERT_EQ(channel_->openResult(), 0);
    ASSERT_EQ(channel_->Start(), 0);
    const int16_t slot = channel_->slot();
    hostcomm::SetPoll(50, [this, &line] {
      line.Pump();
      channel_->Poll();
    });
    std::vector<std::unique_ptr<hostcomm::Request>> requests;
    requests.push_back(channel_->InitUnit("1:5"));
    units_["1:5"] = requests.back()->dcb.unit;
    for (const Point& p : CyclePoints()) requests.push_back(Read(p));
    requests.push_back(
        channel_->Write(units_["1:5"], 1, 1, 2, 7, TextBytes("07:45", 6), 47, kScanList));
    hostcomm::Advance(random() % 1000);
    size_t waiting = 0;
    for (const auto& r : requests) {
      EXPECT_LE(r->completions, 1);
      waiting += r->Busy();
    }
    waitingAtClose_ += waiting;

    hostcomm::SetPoll(50, [&line] { line.Pump(); });
    channel_->Close();
    const hostcomm::DriverCalls atClose = hostcomm::CallsInto(slot);
    // A close leaves waiting requests to the host: none of them may be
    // answered or touched afterwards.
    std::vector<int> completions;
    for (const auto& r : requests) completions.push_back(r->completions);
    // Longer than any of the driver's timers runs (poll, time-out, cache).
    hostcomm::Advance(1500);
    const hostcomm::DriverCalls later = hostcomm::CallsInto(slot);
    EXPECT_EQ(later.timers, atClose.timers) << "a timer of the closed channel ran";
    EXPECT_EQ(later.receives, atClose.receives) << "a receive function of the closed channel ran";
    for (size_t i = 0; i < requests.size(); ++i) {
      EXPECT_EQ(requests[i]->completions, completions[i]) << "answered after the close";
    }
    hostcomm::SetPoll(0, nullptr);
    channel_.reset();
  }

  void ExpectNoLeak() {
#ifndef _WIN32
    if (__lsan_do_recoverable_leak_check != nullptr) {
      EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
    }
#endif
  }

  size_t waitingAtClose_ = 0;
};

TEST_F(Lifecycle, AThousandChannelOpensAndClosesWithRequestsInFlight) {
  auto line = MakeLoopLine(*sim_, "cycles", 0, 1);
  std::mt19937 random(9);
  const std::optional<size_t> fds = OpenDescriptors();
  ASSERT_TRUE(fds.has_value()) << "no count of open descriptors";
  for (int cycle = 0; cycle < 1000 && !HasFatalFailure(); ++cycle) OneCycle(*line, random);
  EXPECT_EQ(OpenDescriptors(), fds);
  // Closes did find requests still waiting, and others already answered.
  EXPECT_GT(waitingAtClose_, 100u);
  EXPECT_LT(waitingAtClose_, 1000u * (CyclePoints().size() + 2));
  ExpectNoLeak();
}

TEST_F(Lifecycle, AHundredLibraryLoadsAndUnloadsOverTcp) {
  auto line = MakeTcpLine(*sim_, 0, 0, 1);
  std::mt19937 random(4);
  driver_.reset();
  const std::optional<size_t> fds = OpenDescriptors();
  ASSERT_TRUE(fds.has_value()) << "no count of open descriptors";
  for (int cycle = 0; cycle < 100 && !HasFatalFailure(); ++cycle) {
    std::string error;
    driver_ = hostcomm::DriverLibrary::Load(DriverPath(), &error);
    ASSERT_NE(driver_, nullptr) << error;
    OneCycle(*line, random);
    // The port library goes with the last user; its ports with it.
    hostcomm::Request release(kCmdReleasePortLibrary);
    driver_->Call(&release.dcb);
    driver_.reset();
    hostcomm::SetPoll(10, [&line] { line->Pump(); });
    hostcomm::Advance(100);  // the simulator's end sees the connection go
    hostcomm::SetPoll(0, nullptr);
  }
  EXPECT_EQ(OpenDescriptors(), fds);
  EXPECT_GE(line->counters().connections, 100u);
  ExpectNoLeak();
}

}  // namespace
}  // namespace e2e
