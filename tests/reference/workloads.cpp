#include "workloads.h"

#include <cstring>
#include <memory>

#include "recorded_bus.h"

namespace reference {
namespace {

constexpr uint8_t kWholeBlock = 1;
constexpr uint8_t kScanList = 2;
constexpr uint8_t kPeriodic = 4;

// splitmix64: the same numbers on every platform and library, unlike the
// distributions of <random>.
class Dice {
 public:
  explicit Dice(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t Below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(Next() % n); }
  bool PerMille(uint32_t chance) { return Below(1000) < chance; }

 private:
  uint64_t state_;
};

// A point as the host reads it: the value type and data size that suit its
// data type in the sample database.
struct ReadForm {
  uint8_t index;
  uint8_t subIndex;
  uint8_t valueType;
  uint16_t size;
};
const ReadForm kReadForms[] = {
    {1, 0, 2, 4},  {1, 0, 7, 16}, {1, 1, 2, 4},    {1, 2, 7, 16},  {1, 3, 7, 16},
    {1, 4, 2, 4},  {1, 5, 2, 4},  {2, 0, 1, 4},    {2, 1, 1, 4},   {2, 2, 1, 4},
    {2, 3, 7, 16}, {2, 4, 7, 16}, {3, 0, 7, 16},   {3, 1, 7, 16},  {12, 0, 2, 4},
    {12, 1, 1, 4}, {12, 2, 1, 4}, {128, 0, 7, 16}, {128, 1, 2, 4},
};
// Requests the driver must refuse or the unit cannot answer: a sub-index
// the database lacks, a text into 2 bytes, an index nobody has.
const ReadForm kOddReadForms[] = {{1, 9, 2, 4}, {3, 0, 7, 2}, {40, 0, 2, 4}, {4, 0, 2, 4}};
const uint8_t kReadFlags[] = {0,        kScanList, kWholeBlock, kPeriodic, kScanList | kPeriodic,
                              kScanList};

hostcomm::Bytes FloatBytes(float f) {
  hostcomm::Bytes b(4);
  std::memcpy(b.data(), &f, 4);
  return b;
}

hostcomm::Bytes TextBytes(const std::string& text, size_t size) {
  hostcomm::Bytes b(size, 0);
  std::memcpy(b.data(), text.data(), std::min(text.size(), size));
  return b;
}

// Writes of every value type; none of a date or a time of day, whose
// conversion may fall back on the machine's clock.
struct WriteForm {
  uint8_t index;
  uint8_t subIndex;
  uint8_t valueType;
  hostcomm::Bytes value;
  int16_t bitCount;
};
const std::vector<WriteForm>& WriteForms() {
  static const std::vector<WriteForm> forms = {
      {1, 0, 2, FloatBytes(23.0f), 31},
      {1, 2, 7, TextBytes("07:45", 6), 47},
      {1, 3, 1, {90, 0}, 15},
      {1, 5, 2, {0x2C, 0x01, 0, 0}, 31},
      {2, 1, 0, {1, 0}, 15},
      {2, 0, 0, {0, 1}, 15},
      {3, 0, 7, TextBytes("Hello", 16), 127},
      {12, 0, 2, FloatBytes(12.5f), 31},
      {1, 1, 2, FloatBytes(-1.5f), 31},
      {3, 1, 7, TextBytes("x", 3), 23},
  };
  return forms;
}

// One unit of the simulator with points of every data type in every group;
// base shifts its numbers so that no two units agree. A moving unit's room
// setpoint ramps and raises alarm events as it goes.
std::string UnitJson(const std::string& address, int groups, double base, bool silent,
                     bool moving) {
  auto n = [&](double v) { return std::to_string(v + base); };
  const std::string roomSetpoint =
      moving ? "{\"value\": " + n(20.25) +
                   ", \"deadband\": 0.75, \"dynamics\": {\"kind\": \"ramp\", \"rate\": 0.05, "
                   "\"min\": 15, \"max\": 30, \"wrap\": true}}"
             : n(20.25);
  return "{\"address\": \"" + address + "\", \"groups\": " + std::to_string(groups) +
         (silent ? ", \"silent\": true" : "") + ", \"points\": {\"1.*.0\": " + n(21.5) +
         ", \"1.*.1\": " + roomSetpoint + ", \"1.*.2\": \"06:30\", \"1.*.3\": \"22:00\", " +
         "\"1.*.4\": " + n(3.75) + ", \"1.*.5\": {\"value\": " + n(120) +
         ", \"encoding\": \"integer\"}, \"2.*.0\": true, \"2.*.1\": false, \"2.*.2\": true, "
         "\"2.*.3\": \"2024-05-01T12:30:00Z\", \"2.*.4\": \"2024-05-01T12:30:00Z\", "
         "\"3.*.0\": \"Circuit " +
         address + "\", \"3.*.1\": \"Roof\", \"12.*.0\": " + n(18.5) +
         ", \"12.*.1\": true, \"12.*.2\": false, \"128.*.0\": \"Unit " + address +
         "\", \"128.*.1\": 1.25}}";
}

struct Tag {
  int unit;  // into the workload's unit list
  ReadForm form;
  uint8_t group;
  uint8_t flags;
};

// Advances in steps of 100 ms until none of the requests waits or the limit
// passed.
void RunUntilEnded(RecordedBus& bus, const std::vector<int>& requests, uint32_t limitMs) {
  for (uint32_t waited = 0; waited < limitMs; waited += 100) {
    bool waiting = false;
    for (int r : requests) waiting = waiting || bus.Waiting(r);
    if (!waiting) return;
    bus.Advance(100);
  }
}

// The end of every workload: the host stops asking, withdraws what still
// waits, and reads the statistics.
// Each workload again as <name>_fast: PollInterval=0 and AnswerOnReply=1,
// on a line of 115200 baud with a 2 ms turnaround (with PollInterval 0 a
// line that takes no time would leave no time between the requests).
template <typename Workload>
std::vector<Workload> WithFastPacing(std::vector<Workload> workloads) {
  const size_t count = workloads.size();
  for (size_t i = 0; i < count; ++i) {
    Workload fast = workloads[i];
    fast.name += "_fast";
    fast.settings["PollInterval"] = "0";
    fast.settings["AnswerOnReply"] = "1";
    fast.baud = 115200;
    fast.turnaroundMs = 2;
    workloads.push_back(fast);
  }
  return workloads;
}

void WindDown(RecordedBus& bus) {
  bus.Note("host stops asking");
  bus.Advance(30000);
  for (int r : bus.WaitingRequests()) bus.Cancel(r);
  bus.Advance(5000);
  bus.Finish();
}

}  // namespace

std::vector<MixedWorkload> MixedWorkloads() {
  const std::string faults = R"([
    {"fault": "noise", "probability": 0.05, "noiseBytes": 6},
    {"fault": "drop", "direction": "out", "probability": 0.03},
    {"fault": "drop", "direction": "in", "probability": 0.03},
    {"fault": "duplicate", "probability": 0.05},
    {"fault": "split", "probability": 0.3, "maxChunk": 7, "gapMs": 20},
    {"fault": "corrupt", "probability": 0.02},
    {"fault": "delay", "probability": 0.05, "delayMs": 400, "jitterMs": 300}
  ])";
  return WithFastPacing<MixedWorkload>({
      // A clean line: every difference is the driver's.
      {"mixed_clean", 101, 3, 0, 2, 24, 40, "[]", {}, true},
      // Every fault of the line, a silent unit, the idle slow-down off.
      {"mixed_faults", 202, 3, 1, 2, 24, 45, faults, {{"IdleSlowDown", "1"}}, false},
      // Scan lists of at most 4, periodic refresh every 5 s, alarms that
      // re-read their whole block, a short cache life, StopUnit telling the
      // unit to drop its scan lists.
      {"mixed_settings",
       303,
       4,
       1,
       3,
       30,
       60,
       faults,
       {{"MaxScanListElements", "4"},
        {"RefreshInterval", "5"},
        {"RereadAllEventBlockParameters", "1"},
        {"CacheLiveTime", "10000"},
        {"ScanListDeleteAtShutDown", "1"},
        {"IdleSlowDown", "2"}},
       false},
  });
}

std::vector<ManyPointsWorkload> ManyPointsWorkloads() {
  return WithFastPacing<ManyPointsWorkload>({
      {"many_points", 36, 4, {{"CacheLiveTime", "10000"}, {"RefreshInterval", "20"}}},
  });
}

std::vector<std::string> RunWorkload(const MixedWorkload& w) {
  BusSetup setup;
  std::vector<std::string> addresses;
  std::string units = "[";
  for (int i = 0; i < w.liveUnits + w.silentUnits; ++i) {
    const bool silent = i >= w.liveUnits;
    const std::string address = silent ? "2:" + std::to_string(i - w.liveUnits + 1)
                                       : "1:" + std::to_string(i + 1) + (i % 2 ? "g" : "");
    addresses.push_back(address);
    if (i != 0) units += ", ";
    units += UnitJson(address, w.groups, i, silent, i == 0);
  }
  setup.unitsJson = units + "]";
  setup.faultsJson = w.faultsJson;
  setup.simulatorSeed = w.seed;
  setup.settings = w.settings;
  setup.unitSlots = static_cast<int16_t>(addresses.size() + 2);
  setup.traceLog = w.traceLog;
  setup.baud = w.baud;
  setup.turnaroundMs = w.turnaroundMs;
  RecordedBus bus(setup);
  if (!bus.ok()) return bus.lines();
  Dice dice(w.seed);

  bus.Note("take the units into use");
  std::vector<int> inits;
  for (const std::string& a : addresses) inits.push_back(bus.InitUnit(a));
  // An address no unit has, and one the driver cannot parse.
  inits.push_back(bus.InitUnit("3:99"));
  inits.push_back(bus.InitUnit("1:x"));
  RunUntilEnded(bus, inits, 60000);
  std::vector<int16_t> unitNumbers;
  for (size_t i = 0; i < addresses.size(); ++i) {
    const int16_t n = bus.UnitOf(inits[i]);
    unitNumbers.push_back(n >= 0 ? n : static_cast<int16_t>(i));
  }
  const int live = w.liveUnits;
  const int all = w.liveUnits + w.silentUnits;

  std::vector<Tag> tags;
  for (int i = 0; i < w.tags; ++i) {
    Tag t;
    // Few tags on silent units: each request to one holds the bus for long.
    t.unit = (w.silentUnits > 0 && dice.Below(12) == 0) ? live + int(dice.Below(w.silentUnits))
                                                        : int(dice.Below(live));
    t.form = kReadForms[dice.Below(std::size(kReadForms))];
    t.group = static_cast<uint8_t>(dice.Below(w.groups));
    t.flags = kReadFlags[dice.Below(std::size(kReadFlags))];
    tags.push_back(t);
  }
  std::vector<int> tagRequests(tags.size(), 0);
  auto read = [&](const Tag& t) {
    return bus.Read(unitNumbers[t.unit], t.form.index, t.group, t.form.subIndex, t.form.valueType,
                    t.flags, t.form.size);
  };

  int shortWriteSteps = 0;
  int reinitUnit = -1;
  uint32_t reinitAt = 0;
  int reinitRequest = 0;
  bus.Note("host keeps " + std::to_string(tags.size()) + " tags read");
  for (uint32_t second = 0; second < w.seconds; ++second) {
    for (int step = 0; step < 10; ++step) {
      const uint32_t now = second * 1000 + step * 100;
      if (step == 0) {
        for (size_t i = 0; i < tags.size(); ++i) {
          if (!bus.Waiting(tagRequests[i]) && dice.PerMille(500)) tagRequests[i] = read(tags[i]);
        }
      }
      if (dice.PerMille(25)) {
        const WriteForm& f = WriteForms()[dice.Below(WriteForms().size())];
        bus.Write(unitNumbers[dice.Below(live)], f.index,
                  static_cast<uint8_t>(dice.Below(w.groups)), f.subIndex, f.valueType, f.value,
                  f.bitCount, dice.PerMille(500) ? kScanList : 0);
      }
      if (dice.PerMille(20)) {
        const std::vector<int> waiting = bus.WaitingRequests();
        if (!waiting.empty()) bus.Cancel(waiting[dice.Below(waiting.size())]);
      }
      if (dice.PerMille(10)) bus.StatusUnit(unitNumbers[dice.Below(all)]);
      if (dice.PerMille(10)) {
        const ReadForm& f = kReadForms[dice.Below(12)];  // numbers and states of indices 1, 2
        const uint8_t group = static_cast<uint8_t>(dice.Below(w.groups));
        std::vector<korvane_sim::PointRef> points = {{f.index, group, f.subIndex}};
        if (dice.PerMille(500)) points.push_back({1, 0, 0});
        bus.RaiseAlarm(addresses[dice.Below(live)], points);
      }
      if (shortWriteSteps == 0 && dice.PerMille(5)) {
        // Long enough for a request or an acknowledgement to go out cut.
        bus.LimitWrites(1 + static_cast<int>(dice.Below(12)));
        shortWriteSteps = 10 + static_cast<int>(dice.Below(20));
      }
      if (dice.PerMille(3)) bus.Flush();
      if (reinitUnit < 0 && dice.PerMille(3)) {
        reinitUnit = static_cast<int>(dice.Below(live));
        bus.StopUnit(unitNumbers[reinitUnit]);
        reinitAt = now + 3000;
      }
      if (reinitUnit >= 0 && reinitRequest == 0 && now >= reinitAt) {
        reinitRequest = bus.InitUnit(addresses[reinitUnit]);
      }
      if (reinitRequest != 0 && !bus.Waiting(reinitRequest)) {
        const int16_t n = bus.UnitOf(reinitRequest);
        if (n >= 0) unitNumbers[reinitUnit] = n;
        reinitUnit = -1;
        reinitRequest = 0;
      }
      if (dice.PerMille(15)) {
        // A request the driver must refuse: a unit number out of the table,
        // one never taken into use, or an odd point.
        const ReadForm& f = kOddReadForms[dice.Below(std::size(kOddReadForms))];
        const int16_t unit = dice.PerMille(300) ? static_cast<int16_t>(dice.PerMille(500) ? -1 : 40)
                             : dice.PerMille(300) ? static_cast<int16_t>(all + 1)
                                                  : unitNumbers[dice.Below(live)];
        bus.Read(unit, f.index, 0, f.subIndex, f.valueType, kReadFlags[dice.Below(3)], f.size);
      }
      bus.Advance(100);
      if (shortWriteSteps > 0 && --shortWriteSteps == 0) bus.LimitWrites(-1);
    }
  }
  WindDown(bus);
  return bus.lines();
}

std::vector<std::string> RunWorkload(const ManyPointsWorkload& w) {
  BusSetup setup;
  std::vector<std::string> addresses;
  std::string units = "[";
  for (int i = 0; i < w.units; ++i) {
    const std::string address = "1:" + std::to_string(i + 1) + (i % 3 == 2 ? "g" : "");
    addresses.push_back(address);
    if (i != 0) units += ", ";
    units += UnitJson(address, w.groups, i * 0.5, false, false);
  }
  setup.unitsJson = units + "]";
  setup.faultsJson = "[]";
  setup.settings = w.settings;
  setup.unitSlots = static_cast<int16_t>(w.units + 1);
  setup.rxInFull = false;
  setup.baud = w.baud;
  setup.turnaroundMs = w.turnaroundMs;
  RecordedBus bus(setup);
  if (!bus.ok()) return bus.lines();

  bus.Note("take " + std::to_string(w.units) + " units into use");
  std::vector<int> inits;
  for (const std::string& a : addresses) inits.push_back(bus.InitUnit(a));
  RunUntilEnded(bus, inits, 60000);

  // Per group: scan lists, whole blocks, and single points of an index whose
  // block is read whole beside them; periodic points among them.
  struct Pick {
    ReadForm form;
    uint8_t flags;
    bool everyOtherGroup;  // these flags in even groups; scan list in odd ones
  };
  const Pick picks[] = {
      {{1, 0, 2, 4}, kWholeBlock, true},
      {{1, 1, 2, 4}, 0, true},
      {{1, 2, 7, 16}, kScanList, false},
      {{1, 3, 7, 16}, kScanList, false},
      {{1, 4, 2, 4}, kScanList | kPeriodic, false},
      {{1, 5, 2, 4}, kWholeBlock, true},
      {{2, 0, 1, 4}, kScanList, false},
      {{2, 1, 1, 4}, kScanList, false},
      {{2, 2, 1, 4}, kScanList, false},
      {{3, 0, 7, 16}, kWholeBlock, false},
      {{3, 1, 7, 16}, 0, false},
      {{12, 0, 2, 4}, kScanList | kPeriodic, false},
      {{12, 1, 1, 4}, kScanList, false},
      {{12, 2, 1, 4}, 0, false},
  };
  struct Planned {
    int unit;
    uint8_t group;
    Pick pick;
  };
  std::vector<Planned> points;
  for (int u = 0; u < w.units; ++u) {
    for (int g = 0; g < w.groups; ++g) {
      for (const Pick& p : picks) {
        Pick chosen = p;
        if (p.everyOtherGroup && g % 2 == 1) chosen.flags = kScanList;
        points.push_back({u, static_cast<uint8_t>(g), chosen});
      }
    }
  }
  auto read = [&](const Planned& p) {
    return bus.Read(bus.UnitOf(inits[p.unit]), p.pick.form.index, p.group, p.pick.form.subIndex,
                    p.pick.form.valueType, p.pick.flags, p.pick.form.size);
  };

  bus.Note("read all " + std::to_string(points.size()) + " points at once");
  std::vector<int> first;
  for (const Planned& p : points) first.push_back(read(p));
  RunUntilEnded(bus, first, 600000);

  bus.Note("the host keeps one point of every group of every fourth unit; the rest expire");
  for (int round = 0; round < 4; ++round) {
    for (const Planned& p : points) {
      if (p.unit % 4 == 0 && p.pick.form.index == 1 && p.pick.form.subIndex == 2) read(p);
    }
    bus.Advance(3000);
  }

  bus.Note("read the whole blocks and the single points beside them of every fourth unit again");
  std::vector<int> again;
  for (const Planned& p : points) {
    const uint8_t index = p.pick.form.index;
    if (p.unit % 4 == 1 && (index == 1 || index == 3)) again.push_back(read(p));
  }
  RunUntilEnded(bus, again, 600000);
  WindDown(bus);
  return bus.lines();
}

}  // namespace reference
