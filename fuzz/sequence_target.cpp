// Whole-driver sequences: the input is a program of host and bus operations
// run in virtual time against the fixture's channel (requests, cancels,
// flushes, bytes from the bus, time passing, timers firing, StopUnit, close
// and reopen, allocation failures). The requests are checked after every
// operation, and after the program the channel must serve a clean bus.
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
//  11 StatusUnit of unit a%4
//  12 command 8; with a's bit 7, the clean bus of the value check (below)
//     also sends an alarm event of unit 3:5 (c bit 0 clear) or 3:6g naming
//     index c/2%4 (as above), group c/8%3, sub-index a%8, at its (b%32+1)-th
//     poll, where it lands in one receive run with the reply waiting there
// Checks during the program: no request is completed twice, none completed
// after it was given back, a completed one is no longer busy. Then, on a
// clean bus (the controller simulator behind the loop port):
// - every request of the program still waiting for a unit that answers
//   (3:5, 3:6g) is answered within a bound of a few rounds of the cache's
//   elements (kRounds, below);
// - unit 3:5 is taken into use and its point 0x0C/0.1 read; both must be
//   answered, and one of four such reads, a cache live time apart, must
//   succeed;
// - the value check: the channel is opened anew, 3:5 and 3:6g are taken
//   into use and every read of the program of a point they define that a
//   record can answer is entered again, twice: at once, and once more after
//   the bus ran on for the time a request takes to be given up. Each must be answered within
//   the bound with success and exactly the data that the simulator's record
//   of the point gives (read_oracle.h); every valid element of the cache
//   must hold the simulator's raw record; and as both units answer every
//   request at once, the driver must never resend one;
// - the rotation check: the channel is opened anew with RefreshInterval=1,
//   the three units taken into use and the program's reads entered again,
//   those of 3:7 too; every read of 3:5 and 3:6g must be answered within
//   the bound, however often the periodic elements ahead of it are wanted
//   again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fuzz_bus.h"
#include "hostcomm/requests.h"
#include "input_reader.h"
#include "korvane_hex/hex.h"
#include "korvane_sim/config.h"
#include "korvane_sim/loop_adapter.h"
#include "korvane_sim/simulator.h"
#include "read_oracle.h"

namespace {

using fuzz::Reader;

[[noreturn]] void Violation(const char* what, const hostcomm::Request& r) {
  std::fprintf(stderr,
               "sequence: %s (command %d, unit %d, point 0x%02X/%d.%d flags %d, completions %d, "
               "busy %d, result %d, host %d)\n",
               what, r.dcb.commandCode, r.dcb.unit, r.dcb.index, r.dcb.group, r.dcb.subIndex,
               r.dcb.pointFlags, r.completions, r.dcb.busy, static_cast<int>(r.dcb.result),
               r.dcb.hostResult);
  std::abort();
}

// A read of the program, as the value check enters it again.
struct PlannedRead {
  uint8_t unit;  // 0: 3:5, 1: 3:6g, 2: 3:7
  uint8_t index, group, subIndex, valueType, flags;
  uint16_t dataSize;
  auto operator<=>(const PlannedRead&) const = default;
};

struct Entered {
  std::unique_ptr<hostcomm::Request> request;
  bool givenBack = false;
  // The unit's place in kUnits when the request names a unit taken into use
  // by the program (-1: none, or a unit number of an earlier open).
  int address = -1;
  std::optional<PlannedRead> read;
};

// An alarm event the clean bus of the value check sends at its poll'th poll.
struct CleanAlarm {
  uint32_t poll;
  uint8_t unit;  // 0: 3:5, 1: 3:6g
  korvane_sim::PointRef point;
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

// The raw blocks of the clean bus's units, every byte set and each block
// different, so that bytes put into the wrong place of a reply or of the
// cache do not read as the right ones: "12.1.255": {"raw": "..."}. The unit
// blocks (index 128) stay as the simulator makes them.
std::string UnitPoints(unsigned unit) {
  static const std::pair<unsigned, unsigned> kBlocks[] = {{0x0C, 41}, {0x20, 14}, {0x37, 4}};
  std::string points;
  unsigned seed = 0x35 + 0x40 * unit;
  for (const auto& [index, size] : kBlocks) {
    for (unsigned group = 0; group < 3; ++group) {
      std::string raw;
      char byte[4];
      for (unsigned i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        std::snprintf(byte, sizeof byte, "%02X ", (seed >> 16) & 0xFF);
        raw += byte;
      }
      raw.pop_back();
      if (!points.empty()) points += ", ";
      points += "\"" + std::to_string(index) + "." + std::to_string(group) +
                ".255\": {\"raw\": \"" + raw + "\"}";
    }
  }
  return points;
}

const korvane_sim::Config& SimulatorConfig() {
  static const korvane_sim::Config config = korvane_sim::ParseConfig(
      R"({"database": "korvane.dbf", "driverAddress": "0:10", "seed": 1, "tickMs": 1000,
          "units": [{"address": "3:5", "groups": 3, "points": {)" +
          UnitPoints(0) + R"(}}, {"address": "3:6g", "groups": 3, "points": {)" + UnitPoints(1) +
          R"(}}]})",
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

const uint8_t kUnitTexts = 4;
const char* const kUnits[kUnitTexts] = {"3:5", "3:6g", "3:7", "3:5"};
const korvane_sim::Address kAnswering[2] = {{3, 5}, {3, 6}};
constexpr int kSilentAddress = 2;  // 3:7: no unit of the clean bus
const uint8_t kIndices[] = {0x0C, 0x20, 0x37, 0x80};
const uint8_t kValueTypes[] = {0, 1, 2, 7};
const uint16_t kDataSizes[] = {2, 4, 32, 64};

constexpr int kLivenessAttempts = 4;
constexpr uint32_t kCacheLiveTimeMs = 30000;  // the default CacheLiveTime
// A request is answered within a minute on a clean bus, once the requests
// ahead of it are: the channel has one request on the bus, and an element
// that wants a request is asked for in list order. Each request of the
// program still waiting may hold one element of a unit that is not on the
// clean bus (3:7), which takes the reply time-out and its two resends.
constexpr uint32_t kAnswerWithinMs = 60000;
constexpr uint32_t kGiveUpMs = 15000;

// The bound of a request on the clean bus, from the pacing of the channel:
// one request is on the bus at a time. The simulator answers during the
// driver's write and the host polls every kPollMs, so a request to a unit
// that answers takes at most a poll interval until its reply is read, and
// the next one follows kNextRequestMs later (250 ms while work waits, the
// interval after a reply). A request to the silent unit 3:7 takes the reply
// time-out and its two resends (kGiveUpMs) and the 250 ms after the give-up.
// A round asks every element of the cache once, each write once more (the
// write itself; the read before it is the element's turn), and an alarm
// event costs its acknowledgement and the read of the point it names. The
// scheduler serves each element within one round; a request is answered
// within kRounds rounds of the elements there are, plus what was on the bus
// when the clean bus came (kGiveUpMs at most) and a cache timer run
// (kCacheTimerMs). A request that waits longer was starved or stalled.
constexpr uint32_t kPollMs = 1000;
constexpr uint32_t kNextRequestMs = 250;
constexpr uint32_t kAnsweringRequestMs = kPollMs + kNextRequestMs;
constexpr uint32_t kSilentRequestMs = kGiveUpMs + kNextRequestMs;
constexpr uint32_t kCacheTimerMs = 1000;
constexpr uint32_t kRounds = 2;

uint32_t RoundsBound(const std::vector<fuzz::CachedElement>& elements, uint32_t onTheBusMs,
                     uint32_t alarms) {
  uint32_t round = 2 * alarms * kAnsweringRequestMs;
  for (const fuzz::CachedElement& e : elements) {
    const bool silent = e.network == 3 && e.node == 7;
    round += (silent ? kSilentRequestMs : kAnsweringRequestMs) + e.writes * kAnsweringRequestMs;
  }
  return onTheBusMs + kRounds * round + kCacheTimerMs;
}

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

// The cache as the driver holds it, for the report of a check that failed.
void PrintCache() {
  for (const fuzz::CachedElement& e : fuzz::Fixture::Get().Elements()) {
    std::fprintf(stderr,
                 "  cached: 3:%d index 0x%02X group %d sub-index %d flags %d status %d "
                 "writes %d\n",
                 e.node, e.index, e.group, e.subIndex, e.flags, e.status, e.writes);
  }
}

bool Defined(const korvane_sim::Database& db, uint8_t index, uint8_t subIndex, uint8_t flags) {
  return (flags & 1) != 0 ? db.Find(index) != nullptr : db.Find(index, subIndex) != nullptr;
}

// Whether the request waits for a unit of the clean bus, for a point that it
// defines (or for the unit itself), in a form that a record can answer.
bool ServedByCleanBus(const Entered& e, const korvane_sim::Database& db) {
  if (e.address < 0 || e.address == kSilentAddress || !e.request->Busy()) return false;
  const DCB& d = e.request->dcb;
  if (d.commandCode == kCmdInitUnit) return true;
  if (d.commandCode == kCmdWrite) {
    return db.Find(d.index, d.subIndex) != nullptr;
  }
  if (!e.read || !Defined(db, e.read->index, e.read->subIndex, e.read->flags)) return false;
  const korvane_sim::Parameter* p = db.Find(e.read->index, e.read->subIndex);
  if (p == nullptr) return false;
  const auto outcome = fuzz::ExpectedRead(p->dataType, p->textFormat, fuzz::Bytes(p->size, 0),
                                          e.read->valueType, e.read->dataSize);
  return outcome && outcome->delivered;
}

// Every request of the program still waiting for a unit that answers is
// answered within the bound of the elements there are.
void CheckServed(std::vector<Entered>& entered, const korvane_sim::Database& db) {
  std::vector<const hostcomm::Request*> waiting;
  for (const Entered& e : entered) {
    if (ServedByCleanBus(e, db)) waiting.push_back(e.request.get());
  }
  const uint32_t bound = RoundsBound(fuzz::Fixture::Get().Elements(), kGiveUpMs, 0);
  const auto answered = [&waiting] {
    return std::all_of(waiting.begin(), waiting.end(),
                       [](const hostcomm::Request* r) { return r->completions != 0; });
  };
  const bool inTime = RunUntilAnswered(answered, bound);
  if (!inTime) {
    for (const hostcomm::Request* r : waiting) {
      if (r->completions != 0) continue;
      std::fprintf(stderr, "sequence: not answered within %u ms of the clean bus\n", bound);
      PrintCache();
      Violation("a request to a unit that answers waited too long", *r);
    }
  }
  Check(entered);
}

void CheckLiveness(std::vector<Entered>& entered) {
  // Requests of the program still waiting stay and are served first, those
  // of unit 3:7 with a time-out each (kGiveUpMs). So are writes the host
  // took back (cancel, flush) without an answer while on the bus: such a
  // write still takes its resends, though a withdrawn one that had not gone
  // out is dropped.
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
}

[[noreturn]] void WrongValue(const char* what, const PlannedRead& planned,
                             const std::string& detail) {
  std::fprintf(stderr,
               "sequence: %s: unit %s index 0x%02X group %d sub-index %d value type %d flags %d "
               "data size %d: %s\n",
               what, kUnits[planned.unit], planned.index, planned.group, planned.subIndex,
               planned.valueType, planned.flags, planned.dataSize, detail.c_str());
  std::abort();
}

std::string Hex(const fuzz::Bytes& bytes) { return korvane_hex::Hex(bytes); }

// Every valid element of a unit of the clean bus holds the unit's record of
// its point (of its whole block, sub-index 255).
void CheckCachedRecords(const korvane_sim::Simulator& sim) {
  for (const fuzz::CachedElement& e : fuzz::Fixture::Get().Elements()) {
    if ((e.status & 2) == 0 || e.network != 3 || (e.node != 5 && e.node != 6)) continue;
    const korvane_sim::PointRef point{e.index, e.group, e.subIndex};
    const auto record = sim.Record({e.network, e.node}, point);
    if (!record) continue;  // an element the unit does not define is never valid from it
    const fuzz::Bytes held(record->begin(),
                           record->begin() + std::min(record->size(), e.value.size()));
    if (held != e.value) {
      std::fprintf(stderr, "sequence: the cache holds 3:%d %s as %s, the unit's record is %s\n",
                   e.node, korvane_sim::ToString(point).c_str(), Hex(e.value).c_str(),
                   Hex(*record).c_str());
      std::abort();
    }
  }
}

// The reads entered on the units (3:5, 3:6g): answered within the bound,
// with success and the data of the unit's record.
void CheckReads(const std::set<PlannedRead>& reads, const int16_t (&units)[2], uint32_t alarms,
                const korvane_sim::Simulator& sim) {
  std::vector<std::pair<PlannedRead, std::unique_ptr<hostcomm::Request>>> entered;
  for (const PlannedRead& planned : reads) {
    entered.emplace_back(
        planned, fuzz::Read(units[planned.unit], planned.index, planned.group, planned.subIndex,
                            planned.valueType, planned.flags, planned.dataSize));
  }
  const uint32_t bound = RoundsBound(fuzz::Fixture::Get().Elements(), 0, alarms);
  const bool inTime = RunUntilAnswered(
      [&] {
        return std::all_of(entered.begin(), entered.end(),
                           [](const auto& e) { return e.second->completions != 0; });
      },
      bound);
  for (const auto& [planned, r] : entered) {
    const korvane_sim::Address unit = kAnswering[planned.unit];
    const auto record = sim.Record(unit, {planned.index, planned.group, planned.subIndex});
    const korvane_sim::Parameter* p = sim.database().Find(planned.index, planned.subIndex);
    const auto expected = fuzz::ExpectedRead(p->dataType, p->textFormat, *record, planned.valueType,
                                             planned.dataSize);
    if (!inTime && r->completions == 0) {
      PrintCache();
      WrongValue("a read on a clean bus waited too long", planned,
                 "not answered within " + std::to_string(bound) + " ms, record " + Hex(*record));
    }
    if (r->dcb.result != 0 || r->dcb.hostResult != 0) {
      PrintCache();
      WrongValue("a read on a clean bus failed", planned,
                 "result " + std::to_string(r->dcb.result) + ", record " + Hex(*record));
    }
    if (r->data != expected->data) {
      WrongValue(
          "a read on a clean bus was answered with other data", planned,
          Hex(r->data) + " instead of " + Hex(expected->data) + " (record " + Hex(*record) + ")");
    }
  }
  CheckCachedRecords(sim);
}

constexpr int kResentPackets = 7;  // the statistics counter

int32_t ResentPackets() {
  auto r = hostcomm::requests::Statistics(fuzz::Fixture::Get().slot(), false);
  fuzz::Submit(*r);
  return hostcomm::requests::StatisticsOf(*r).counters[kResentPackets];
}

// The reads of the program, entered again on a new channel, twice: once on
// the new channel, and once more after the bus ran for a give-up's time, so
// that what an alarm event or a reply left behind on the bus (a stall, a
// give-up that fails the elements) shows in the answers of the second pass.
void CheckValues(const std::set<PlannedRead>& reads, uint32_t alarms, korvane_sim::Simulator& sim) {
  fuzz::Fixture& fixture = fuzz::Fixture::Get();
  if (fixture.Open(fixture.loopPort()) != 0 || fixture.Start() != 0) {
    std::fprintf(stderr, "sequence: the channel does not open again\n");
    std::abort();
  }
  std::vector<std::unique_ptr<hostcomm::Request>> units;
  units.push_back(fuzz::InitUnit(kUnits[0]));
  units.push_back(fuzz::InitUnit(kUnits[1]));
  const int16_t numbers[2] = {units[0]->dcb.unit, units[1]->dcb.unit};
  const int32_t resent = ResentPackets();
  CheckReads(reads, numbers, alarms, sim);
  for (const auto& r : units) {
    if (r->completions == 0) Violation("InitUnit on a clean bus was not answered", *r);
  }
  // Long enough for a request whose reply the driver lost to be resent
  // twice and given up, failing the elements it asked for.
  hostcomm::Advance(kSilentRequestMs);
  CheckReads(reads, numbers, alarms, sim);
  // Both units answer every request at once: a resend means that the
  // driver lost a reply it was given.
  if (ResentPackets() != resent) {
    std::fprintf(stderr, "sequence: the driver resent %d requests to units that answer them all\n",
                 ResentPackets() - resent);
    std::abort();
  }
}

// The rotation check: the channel opened anew with RefreshInterval=1, so
// that the bus cannot serve every periodic element within the refresh
// interval, and the program's reads entered again, those of the silent unit
// 3:7 too (a give-up each). Every read of a unit that answers must still be
// answered within the bound: the scheduler serves every wanted element once
// a round, whatever is wanted again before its turn.
void CheckRotation(const std::set<PlannedRead>& reads, const std::set<PlannedRead>& silent) {
  fuzz::Fixture& fixture = fuzz::Fixture::Get();
  fixture.Close();
  hostcomm::SetProfile("KORVANE", "RefreshInterval", "1");
  if (fixture.Open(fixture.loopPort()) != 0 || fixture.Start() != 0) {
    std::fprintf(stderr, "sequence: the channel does not open again\n");
    std::abort();
  }
  std::vector<std::unique_ptr<hostcomm::Request>> units;
  for (int place = 0; place < 3; ++place) units.push_back(fuzz::InitUnit(kUnits[place]));
  std::vector<std::unique_ptr<hostcomm::Request>> answering, waiting;
  for (const auto* set : {&silent, &reads}) {
    for (const PlannedRead& planned : *set) {
      auto r = fuzz::Read(units[planned.unit]->dcb.unit, planned.index, planned.group,
                          planned.subIndex, planned.valueType, planned.flags, planned.dataSize);
      (planned.unit == kSilentAddress ? waiting : answering).push_back(std::move(r));
    }
  }
  const uint32_t bound = RoundsBound(fixture.Elements(), 0, 0);
  const bool inTime = RunUntilAnswered(
      [&] {
        return std::all_of(answering.begin(), answering.end(),
                           [](const auto& r) { return r->completions != 0; });
      },
      bound);
  if (!inTime) {
    for (const auto& r : answering) {
      if (r->completions != 0) continue;
      std::fprintf(stderr, "sequence: with RefreshInterval=1, not answered within %u ms\n", bound);
      PrintCache();
      Violation("a read of a unit that answers was starved", *r);
    }
  }
  // What still waits is given back with the channel.
  fixture.Close();
  for (const auto* list : {&units, &waiting}) {
    for (const auto& r : *list) r->dcb.busy = 0;
  }
}

// The reads worth entering again: for a unit of the clean bus, of a point it
// defines, in a form that a record answers.
std::set<PlannedRead> ReadsToCheck(const std::vector<Entered>& entered,
                                   const korvane_sim::Database& db) {
  std::set<PlannedRead> reads;
  for (const Entered& e : entered) {
    if (!e.read || e.read->unit >= 2) continue;
    const PlannedRead& planned = *e.read;
    const korvane_sim::Parameter* p = db.Find(planned.index, planned.subIndex);
    if (p == nullptr ||
        ((planned.flags & 1) == 0 && !Defined(db, planned.index, planned.subIndex, 0)))
      continue;
    const auto outcome = fuzz::ExpectedRead(p->dataType, p->textFormat, fuzz::Bytes(p->size, 0),
                                            planned.valueType, planned.dataSize);
    if (outcome && outcome->delivered) reads.insert(planned);
  }
  return reads;
}

// The program's reads of the silent unit 3:7.
std::set<PlannedRead> SilentReads(const std::vector<Entered>& entered) {
  std::set<PlannedRead> reads;
  for (const Entered& e : entered) {
    if (e.read && e.read->unit == kSilentAddress) reads.insert(*e.read);
  }
  return reads;
}

void CheckCleanBus(std::vector<Entered>& entered, const std::vector<CleanAlarm>& alarms) {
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
  korvane_sim::Simulator& sim = CleanBus();
  korvane_sim::LoopAdapter line(sim, "fuzz");
  // The simulator answers during the driver's write, and the host polls
  // every kPollMs: the interval only serves what the simulator times. The
  // alarms of the value check go out at a poll, behind the reply that waits
  // there.
  uint32_t polls = 0;
  bool valueCheck = false;
  hostcomm::SetPoll(kPollMs, [&] {
    ++polls;
    for (const CleanAlarm& a : alarms) {
      if (valueCheck && a.poll == polls)
        sim.RaiseAlarm(kAnswering[a.unit], {a.point}, korvane_sim::SimTime(hostcomm::Now()));
    }
    line.Pump();
    fuzz::Poll();
  });
  CheckServed(entered, sim.database());
  CheckLiveness(entered);
  const std::set<PlannedRead> reads = ReadsToCheck(entered, sim.database());
  if (!reads.empty()) {
    // Requests still held are never completed: given back, as at a close.
    fixture.Close();
    for (Entered& e : entered) {
      if (e.request->Busy()) e.request->dcb.busy = 0;
    }
    Check(entered);
    polls = 0;
    valueCheck = true;
    CheckValues(reads, static_cast<uint32_t>(alarms.size()), sim);
    valueCheck = false;
    // Only periodic elements are wanted again with the refresh interval.
    if (std::any_of(reads.begin(), reads.end(),
                    [](const PlannedRead& r) { return (r.flags & 4) != 0; }))
      CheckRotation(reads, SilentReads(entered));
  }
  hostcomm::SetPoll(0, nullptr);
}

std::optional<CleanAlarm> AlarmOf(uint8_t a, uint8_t b, uint8_t c) {
  if ((a & 0x80) == 0) return std::nullopt;
  return CleanAlarm{
      b % 32u + 1u,
      static_cast<uint8_t>(c & 1),
      {kIndices[c / 2 % 4], static_cast<uint8_t>(c / 8 % 3), static_cast<uint8_t>(a % 8)}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Fixture& fixture = fuzz::Fixture::Get();
  Reader in(data, size);
  std::vector<Entered> entered;
  std::vector<CleanAlarm> alarms;
  fuzz::Bytes lastRequest;
  // Units are numbered as the driver gave them out (-1 before InitUnit).
  int16_t units[kUnitTexts] = {-1, -1, -1, -1};
  // The address (place in kUnits) of each unit number that the program took
  // into use, until it is stopped: a stopped entry may be taken by another
  // address.
  std::map<int16_t, int> addressOf;
  auto enter = [&entered, &addressOf](std::unique_ptr<hostcomm::Request> r,
                                      std::optional<PlannedRead> read = std::nullopt) {
    const auto known = addressOf.find(r->dcb.unit);
    const int address = known != addressOf.end() ? known->second : -1;
    entered.push_back(Entered{std::move(r), false, address, read});
  };
  for (int ops = 0; ops < 32 && in.more(); ++ops) {
    const uint8_t op = in.next() % 13;
    const uint8_t a = in.next(), b = in.next(), c = in.next();
    switch (op) {
      case 0: {
        auto r = fuzz::InitUnit(kUnits[a % 4]);
        units[a % 4] = r->dcb.unit;
        if (r->dcb.unit >= 0) addressOf[r->dcb.unit] = a % 4;
        enter(std::move(r));
        break;
      }
      case 1:
      case 2: {
        const int16_t unit = units[a % 4];
        const uint8_t index = kIndices[b % 4], sub = c % 8, group = a / 4 % 3;
        const uint8_t type = kValueTypes[b / 4 % 4], flags = c / 8 % 8;
        const uint16_t dataSize = kDataSizes[a / 16 % 4];
        if (op == 1) {
          const uint8_t place = a % 4 == 3 ? 0 : a % 4;
          enter(fuzz::Read(unit, index, group, sub, type, flags, dataSize),
                PlannedRead{place, index, group, sub, type, flags, dataSize});
        } else {
          fuzz::Bytes value(dataSize, b);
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
        if (op == 8 && addressOf.erase(r->dcb.unit) != 0) {
          // What waits for a stopped unit is no longer the program's request
          // to a unit in use.
          for (Entered& e : entered) {
            if (e.request->dcb.unit == r->dcb.unit) e.address = -1;
          }
        }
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
        addressOf.clear();
        for (Entered& e : entered) e.address = -1;
        if (fixture.Open(fixture.loopPort()) == 0) fixture.Start();
        break;
      }
      case 10:
        fixture.FailAllocation(a % 8 + 1u);
        break;
      case 12:
        fuzz::Poll();
        if (const auto alarm = AlarmOf(a, b, c)) alarms.push_back(*alarm);
        break;
    }
    Check(entered);
  }
  CheckCleanBus(entered, alarms);
  Check(entered);
  fixture.Restore();
  // The driver holds none of the requests now: they are freed as given back.
  for (Entered& e : entered) e.request->dcb.busy = 0;
  return 0;
}
