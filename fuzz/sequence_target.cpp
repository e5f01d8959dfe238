// Whole-driver sequences: the input is a program of host and bus operations
// run in virtual time against the fixture's channel (requests, cancels,
// flushes, bytes from the bus, time passing, timers firing, StopUnit, close
// and reopen, allocation failures). The requests are checked after every
// operation, and after the program the channel must still work.
//
// Input: up to 32 operations of 4 bytes, op a b c (missing bytes count as 0):
//   0 InitUnit of unit a%4 (3:5, 3:6g, 3:7, 3:5 again)
//   1 read, 2 write: unit a%4, index b%4 (0x0C, 0x20, 0x37, 0x80), sub-index
//     c%8, group a/4%3, value type b/4%4 (0, 1, 2, 7), point flags c/8%8,
//     data size (a/16%4: 2, 4, 32, 64)
//   3 cancel the request a%count entered before (its block, command 7)
//   4 flush (command 11)
//   5 bytes from the bus: a%64 bytes follow; with a's bit 7 they are the data
//     of an answer to the last request the driver sent (header from it)
//   6 time passes: a*20 ms
//   7 time passes to the next timer, which fires
//   8 StopUnit of unit a%4
//   9 close the channel and open it again; requests it held are given up
//     and their blocks freed at once
//  10 the driver's (a%8+1)-th allocation from now fails
//  11 StatusUnit of unit a%4, 12 command 8
// Checks: no request is completed twice, none completed after it was given
// back, a completed one is no longer busy. Liveness: on a clean bus (the
// controller simulator behind the loop port), with the requests of the
// program still waiting, unit 3:5 is taken into use and its point 0x0C/0.1
// read; both must be answered within 60 s of host time plus 15 s for each
// request still waiting, and one of four such reads, a cache live time
// apart, must succeed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_bus.h"
#include "input_reader.h"
#include "korvane_sim/config.h"
#include "korvane_sim/loop_adapter.h"
#include "korvane_sim/simulator.h"

namespace {

using fuzz::Reader;

[[noreturn]] void Violation(const char* what, const hostcomm::Request& r) {
  std::fprintf(stderr,
               "sequence: %s (command %d, unit %d, completions %d, busy %d, result %d, host %d)\n",
               what, r.dcb.commandCode, r.dcb.unit, r.completions, r.dcb.busy,
               static_cast<int>(r.dcb.result), r.dcb.hostResult);
  std::abort();
}

struct Entered {
  std::unique_ptr<hostcomm::Request> request;
  bool givenBack = false;
};

void Check(std::vector<Entered>& entered) {
  for (Entered& e : entered) {
    const hostcomm::Request& r = *e.request;
    if (r.completions > 1) Violation("a request was completed more than once", r);
    if (r.completions == 1 && r.Busy()) Violation("a completed request is still busy", r);
    if (e.givenBack && r.completions != 0)
      Violation("a request was completed after it was given back", r);
    if (r.completions == 0 && !r.Busy()) e.givenBack = true;
  }
}

const korvane_sim::Config& SimulatorConfig() {
  static const korvane_sim::Config config = korvane_sim::ParseConfig(
      R"({"database": "korvane.dbf", "driverAddress": "0:10", "seed": 1, "tickMs": 1000,
          "units": [{"address": "3:5", "groups": 3}, {"address": "3:6g", "groups": 3}]})",
      fuzz::Fixture::Get().databaseDirectory());
  return config;
}

// The clean bus: one simulator for the process, restarted for every check,
// so that the check does not depend on what earlier inputs did to it.
korvane_sim::Simulator& CleanBus() {
  static korvane_sim::Simulator* sim = new korvane_sim::Simulator(
      SimulatorConfig(), korvane_sim::Database::LoadDbf(SimulatorConfig().database));
  sim->Restart();
  return *sim;
}

constexpr int kLivenessAttempts = 4;
constexpr uint32_t kCacheLiveTimeMs = 30000;  // the default CacheLiveTime
// A request is answered within a minute on a clean bus, once the requests
// ahead of it are: the channel has one request on the bus, and an element
// that wants a request is asked for in list order. Each request of the
// program still waiting may hold one element of a unit that is not on the
// clean bus (3:7), which takes the reply time-out and its two resends.
constexpr uint32_t kAnswerWithinMs = 60000;
constexpr uint32_t kGiveUpMs = 15000;

// Host time passes timer by timer until done() holds or limitMs have passed:
// the check goes on from the timer that answered instead of stepping on to a
// fixed step's end, and asks done() after every timer. True when done() held
// within limitMs.
bool RunUntilAnswered(const std::function<bool()>& done, uint32_t limitMs) {
  const uint32_t end = hostcomm::Now() + limitMs;
  while (!done()) {
    const uint32_t now = hostcomm::Now();
    if (now >= end) return false;
    if (!hostcomm::AdvanceToNextTimer()) {
      hostcomm::Advance(end - now);
    } else if (hostcomm::Now() == now) {
      hostcomm::Advance(1);  // a timer that restarts itself at once holds no time still
    }
  }
  return hostcomm::Now() <= end;
}

// A clean bus: the simulator as new behind the loop port.
void CheckLiveness(std::vector<Entered>& entered) {
  fuzz::Fixture& fixture = fuzz::Fixture::Get();
  fixture.FailAllocation(0);
  fuzz::Poll();  // bytes of the program still waiting are read and dropped
  fixture.TakeWritten();
  if (!fixture.open()) {
    if (fixture.Open(fixture.loopPort()) != 0 || fixture.Start() != 0) {
      std::fprintf(stderr, "sequence: the channel does not open again\n");
      std::abort();
    }
  }
  korvane_sim::LoopAdapter line(CleanBus(), "fuzz");
  // The simulator answers during the driver's write, and the host polls
  // whenever bytes wait: the interval only serves what the simulator times.
  hostcomm::SetPoll(1000, [&line] {
    line.Pump();
    fuzz::Poll();
  });
  // Requests of the program still waiting stay and are served first, those
  // of unit 3:7 with a time-out each (kGiveUpMs). So are writes the host
  // took back (cancel, flush) without an answer: a withdrawn write's chunk
  // stays with its element and is still sent, and writes go first.
  // A unit or a point that failed during the program may be answered from
  // the cache as failed until its element has expired: the channel has a
  // few tries.
  uint32_t waiting = 0;
  for (const Entered& e : entered) {
    const bool takenBackWrite = e.givenBack && e.request->dcb.commandCode == kCmdWrite;
    waiting += e.request->Busy() || takenBackWrite ? 1 : 0;
  }
  const uint32_t within = kAnswerWithinMs + waiting * kGiveUpMs;
  std::vector<std::unique_ptr<hostcomm::Request>> tries;
  for (int attempt = 0; attempt < kLivenessAttempts; ++attempt) {
    tries.push_back(fuzz::InitUnit("3:5"));
    const hostcomm::Request& unit = *tries.back();
    if (!RunUntilAnswered([&] { return unit.completions != 0; }, within)) {
      Violation("InitUnit on a clean bus was not answered", unit);
    }
    tries.push_back(fuzz::Read(unit.dcb.unit, 0x0C, 0, 1, 0, 0, 4));
    const hostcomm::Request& read = *tries.back();
    if (!RunUntilAnswered([&] { return read.completions != 0; }, within)) {
      Violation("a read on a clean bus was not answered", read);
    }
    Check(entered);
    if (read.dcb.result == 0 && read.dcb.hostResult == 0) break;
    if (attempt + 1 == kLivenessAttempts) Violation("no read on a clean bus succeeded", read);
    // A scan list that failed as a whole (a point the unit does not define
    // in it) fails its other points with it until the undefined one has
    // left the cache: the next try comes after a cache live time.
    hostcomm::Advance(kCacheLiveTimeMs + 5000);
  }
  hostcomm::SetPoll(0, nullptr);
}

const uint8_t kUnitTexts = 4;
const char* const kUnits[kUnitTexts] = {"3:5", "3:6g", "3:7", "3:5"};
const uint8_t kIndices[] = {0x0C, 0x20, 0x37, 0x80};
const uint8_t kValueTypes[] = {0, 1, 2, 7};
const uint16_t kDataSizes[] = {2, 4, 32, 64};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Fixture& fixture = fuzz::Fixture::Get();
  Reader in(data, size);
  std::vector<Entered> entered;
  fuzz::Bytes lastRequest;
  auto enter = [&entered](std::unique_ptr<hostcomm::Request> r) {
    entered.push_back(Entered{std::move(r)});
  };
  // Units are numbered as the driver gave them out (-1 before InitUnit).
  int16_t units[kUnitTexts] = {-1, -1, -1, -1};
  for (int ops = 0; ops < 32 && in.more(); ++ops) {
    const uint8_t op = in.next() % 13;
    const uint8_t a = in.next(), b = in.next(), c = in.next();
    switch (op) {
      case 0: {
        auto r = fuzz::InitUnit(kUnits[a % 4]);
        units[a % 4] = r->dcb.unit;
        enter(std::move(r));
        break;
      }
      case 1:
      case 2: {
        const int16_t unit = units[a % 4];
        const uint8_t index = kIndices[b % 4], sub = c % 8, group = a / 4 % 3;
        const uint8_t type = kValueTypes[b / 4 % 4], flags = c / 8 % 8;
        if (op == 1) {
          enter(fuzz::Read(unit, index, group, sub, type, flags, kDataSizes[a / 16 % 4]));
        } else {
          fuzz::Bytes value(kDataSizes[a / 16 % 4], b);
          enter(fuzz::Write(unit, index, group, sub, type, value,
                            static_cast<int16_t>(value.size() * 8 - 1), flags));
        }
        break;
      }
      case 3:
        if (!entered.empty()) {
          hostcomm::Request& r = *entered[a % entered.size()].request;
          const int8_t command = r.dcb.commandCode;
          r.dcb.commandCode = kCmdCancel;
          fuzz::Submit(r);
          r.dcb.commandCode = command;
        }
        break;
      case 4: {
        auto r = fuzz::MakeRequest(kCmdFlush, 0);
        fuzz::Submit(*r);
        enter(std::move(r));
        break;
      }
      case 5: {
        fuzz::Bytes bytes(a % 64);
        in.fill(bytes.data(), bytes.size());
        for (fuzz::Bytes& p : fuzz::DataPackets(fixture.TakeWritten())) lastRequest = p;
        if ((a & 0x80) != 0 && lastRequest.size() >= 16) {
          // An answer: the request's header with the addresses swapped and
          // the source flag set, mode 1 (3 for scan lists).
          fuzz::Bytes body(lastRequest.begin(), lastRequest.begin() + 16);
          body[1] = static_cast<uint8_t>(17 + b % 200);
          std::swap(body[5], body[7]);
          std::swap(body[6], body[8]);
          body[8] = static_cast<uint8_t>(body[8] | 0x01);
          body[10] = body[11] == 0x74 ? 3 : 1;
          body[12] = 0x80;
          body.insert(body.end(), bytes.begin(), bytes.end());
          body[2] = static_cast<uint8_t>(body.size() - 3);
          bytes = fuzz::Frame(body);
        }
        fixture.loop().Inject(bytes);
        fuzz::Poll();
        break;
      }
      case 6:
        hostcomm::Advance(20u * a);
        break;
      case 7:
        hostcomm::AdvanceToNextTimer();
        break;
      case 8:
      case 11: {
        auto r = fuzz::MakeRequest(op == 8 ? kCmdStopUnit : kCmdStatusUnit, 0);
        r->dcb.unit = units[a % 4];
        fuzz::Submit(*r);
        enter(std::move(r));
        break;
      }
      case 9: {
        fixture.Close();
        // Requests still held are never completed; the host may free them,
        // as given back rather than as blocks freed under the driver.
        entered.erase(std::remove_if(entered.begin(), entered.end(),
                                     [](const Entered& e) {
                                       if (!e.request->Busy()) return false;
                                       e.request->dcb.busy = 0;
                                       return true;
                                     }),
                      entered.end());
        std::fill(std::begin(units), std::end(units), -1);
        if (fixture.Open(fixture.loopPort()) == 0) fixture.Start();
        break;
      }
      case 10:
        fixture.FailAllocation(a % 8 + 1u);
        break;
      case 12:
        fuzz::Poll();
        break;
    }
    Check(entered);
  }
  CheckLiveness(entered);
  Check(entered);
  fixture.Restore();
  // The driver holds none of the requests now: they are freed as given back.
  for (Entered& e : entered) e.request->dcb.busy = 0;
  return 0;
}
