// Random scan lists, seeded so that every run reads the same ones: points of
// every data type and size of one unit, in lists that take one packet and
// lists whose reply runs over several, texts beside raw records, the unit's
// own block and whole blocks beside their own parameters. Every value the
// driver answers, and every raw record as the host's port tap takes it from
// the replies (as korvane-poll shows a hex point), must be what the
// simulator's record holds.
#include <filesystem>
#include <random>
#include <span>
#include <sstream>

#include "korvane_sim/config.h"
#include "session/bus_tap.h"
#include "shared/sim_bus.h"
#include "support/hex.h"

namespace e2e {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kGroups = 3;
constexpr uint8_t kUnitBlock = 128;

// Every data type, 0 to 15: index 1 holds 0-9, index 2 the raw types
// 10-15, index 3 texts between raw records, and the unit block a raw record
// of its own.
const std::vector<UnitTypeRow>& Rows() {
  static const std::vector<UnitTypeRow> rows = [] {
    std::vector<UnitTypeRow> r;
    for (int t = 0; t <= 9; ++t) r.push_back({1, t, t, 0, t == 0 ? "PA%u.%u" : ""});
    for (int t = 10; t <= 15; ++t) r.push_back({2, t - 10, t, 0, t == 10 ? "PB%u.%u" : ""});
    r.push_back({3, 0, 0, 0, "PC%u.%u"});
    r.push_back({3, 1, 7, 4, ""});
    r.push_back({3, 2, 0, 0, ""});
    r.push_back({3, 3, 8, 4, ""});
    r.push_back({kUnitBlock, 0, 0, 0, "UNIT%u.%u"});
    r.push_back({kUnitBlock, 1, 3, 3, ""});
    r.push_back({kUnitBlock, 2, 9, 1, ""});
    r.push_back({kUnitBlock, 3, 7, 4, ""});
    return r;
  }();
  return rows;
}

size_t SizeOf(int dataType) {
  static constexpr size_t kSizes[16] = {18, 8, 6, 5, 3, 3, 2, 4, 2, 5, 0, 0, 0, 0, 0, 0};
  return kSizes[dataType];
}

struct Param {
  uint8_t index;
  uint8_t group;
  uint8_t subIndex;
  int dataType;
  uint8_t flags;  // how it is read: in a scan list, or through its whole block
};

std::string Name(const Param& p) {
  std::ostringstream s;
  s << int(p.index) << "." << int(p.group) << "." << int(p.subIndex) << " (type " << p.dataType
    << (p.flags & kWholeBlock ? ", block" : "") << ")";
  return s.str();
}

// What the driver delivers for a record: value type and the data area's bytes.
struct Delivery {
  uint8_t valueType;
  uint16_t dataSize;
  Bytes bytes;
};

Delivery Expect(int dataType, const Bytes& r) {
  auto field = [&](size_t at) {
    const int encoding = (r[0] >> 2) & 7;
    const bool converted = encoding == 1 || encoding == 5;  // integer, minutes
    return Bytes{converted ? r[at] : uint8_t{0}, converted ? r[at + 1] : uint8_t{0}, 0, 0};
  };
  auto onOff = [&](size_t at) {
    const uint8_t v = (r[at] & 1) != 0 ? 0xFF : 0x00;
    return Bytes{v, v};
  };
  switch (dataType) {
    case 0: {
      Bytes text(32, 0);
      for (size_t i = 0; i < 16 && r[i] != 0; ++i) text[i] = r[i];
      return {7, 32, text};
    }
    case 1:
      return {2, 4, field(4)};
    case 3:
    case 5:
      return {2, 4, field(1)};
    case 2:
      return {1, 2, onOff(4)};
    case 4:
    case 6:
      return {1, 2, onOff(1)};
    case 9:
      return {2, 4, Bytes(r.begin(), r.begin() + 4)};
    default:  // no conversion: the data area stays zero
      return {1, 2, {0, 0}};
  }
}

class ScanListProperty : public SimBus {
 protected:
  void SetUp() override {
    SimBus::SetUp();
    // Forward slashes on Windows too: the simulator's configuration is JSON,
    // where a backslash would start an escape, and the file functions take
    // them as well.
    dir_ = std::filesystem::absolute("scan_list_property").generic_string();
    ASSERT_TRUE(WriteDatabase(dir_, Rows()));
    table_ = korvane_decode::ParameterTable::Load(dir_ + "/korvane.dbf", &error_);
    ASSERT_TRUE(table_) << error_;
  }
  void TearDown() override {
    hostcomm::SetPortTap(nullptr);
    SimBus::TearDown();
  }

  // A fresh simulator whose unit 1:5 holds these records, and a fresh channel.
  void Restart(const std::string& points) {
    hostcomm::SetPoll(0, nullptr);
    hostcomm::SetPortTap(nullptr);
    channel_.reset();
    line_.reset();
    sim_.reset();
    const std::string json = "{\"database\": \"" + dir_ +
                             "/korvane.dbf\", \"seed\": 7, \"startTime\": "
                             "\"2024-05-01T00:00:00Z\", \"units\": [{\"address\": \"1:5\", "
                             "\"groups\": " +
                             std::to_string(kGroups) + ", \"points\": {" + points + "}}]}";
    sim_ = std::make_unique<korvane_sim::Simulator>(korvane_sim::ParseConfig(json, "."));
    line_ = std::make_unique<korvane_sim::LoopAdapter>(*sim_, "e2e");
    tap_ = std::make_unique<poll::BusTap>(&*table_);
    hostcomm::SetPortTap([this](bool written, const uint8_t* bytes, size_t count) {
      tap_->Add(written, {bytes, count}, {}, hostcomm::Now());
      if (!written) CountLongReplies({bytes, count});
    });
    ASSERT_EQ(Open("e2e", 16), 0);
    hostcomm::SetPoll(10, [this] {
      line_->Pump();
      channel_->Poll();
    });
    TakeUnits({"1:5"});
  }

  // Scan-list replies of several packets, counted at their first packet.
  void CountLongReplies(std::span<const uint8_t> bytes) {
    for (const Bytes& piece : cutter_.Feed(bytes)) {
      const korvane_decode::Frame f = korvane_decode::DecodeFrame(piece);
      if (f.IsPacket() && f.command == 0x74 && f.continuation > 0x80) ++longReplies_;
    }
  }

  korvane_decode::FrameCutter cutter_;
  int longReplies_ = 0;
  std::string dir_;
  std::string error_;
  std::optional<korvane_decode::ParameterTable> table_;
  std::unique_ptr<poll::BusTap> tap_;
};

// Every parameter of the unit: the unit block once, the others per group.
std::vector<Param> AllParams() {
  std::vector<Param> all;
  for (const UnitTypeRow& row : Rows()) {
    const int groups = row.index == kUnitBlock ? 1 : kGroups;
    for (int g = 0; g < groups; ++g) {
      all.push_back({static_cast<uint8_t>(row.index), static_cast<uint8_t>(g),
                     static_cast<uint8_t>(row.subIndex), row.dataType, kScanList});
    }
  }
  return all;
}

// Random records for every parameter, as the simulator's configuration
// takes them; a value field's attribute byte names one of the encodings
// that are not fixed point.
std::string RandomPoints(std::mt19937& rng) {
  std::string points;
  for (const Param& p : AllParams()) {
    const size_t size = SizeOf(p.dataType);
    if (size == 0) continue;
    Bytes r(size);
    for (uint8_t& b : r) b = static_cast<uint8_t>(rng());
    if (p.dataType == 1 || p.dataType == 3 || p.dataType == 5) {
      r[0] = static_cast<uint8_t>((r[0] & 0xE3) | ((1 + rng() % 7) << 2));
    }
    if (p.dataType == 0 && rng() % 2 == 0) r[rng() % 16] = 0;  // a shorter text
    const int group = p.index == kUnitBlock ? 255 : p.group;
    if (!points.empty()) points += ", ";
    points += "\"" + std::to_string(p.index) + "." + std::to_string(group) + "." +
              std::to_string(p.subIndex) + "\": {\"raw\": \"" + Hex(r) + "\"}";
  }
  return points;
}

// n distinct parameters in random order; about one in five read through its
// whole block instead of in the scan list. A parameter of no fixed size is
// read alone and so ends the scan list it stands in: a long list takes at
// most one of them, so that its reply runs over several packets.
std::vector<Param> RandomList(std::mt19937& rng, size_t n, bool longList) {
  std::vector<Param> pool = AllParams();
  std::vector<Param> list;
  int sizeless = 0;
  while (list.size() < n && !pool.empty()) {
    const size_t at = rng() % pool.size();
    Param p = pool[at];
    pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(at));
    if (longList && SizeOf(p.dataType) == 0 && sizeless++ > 0) continue;
    if (rng() % (longList ? 8 : 5) == 0) p.flags = kWholeBlock;
    list.push_back(p);
  }
  return list;
}

TEST_F(ScanListProperty, EveryValueAndRecordIsTheSimulatorsInRandomScanLists) {
  constexpr uint32_t kSeeds[] = {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377, 610, 987, 1597};
  constexpr int kCasesPerSeed = 6;
  for (const uint32_t seed : kSeeds) {
    std::mt19937 rng(seed);
    for (int c = 0; c < kCasesPerSeed; ++c) {
      Restart(RandomPoints(rng));
      if (HasFatalFailure()) return;
      // Even cases are short lists, odd ones long lists whose replies take
      // several packets.
      const bool longList = c % 2 == 1;
      const size_t n = longList ? 28 + rng() % 9 : 1 + rng() % 8;
      const std::vector<Param> list = RandomList(rng, n, longList);
      std::string listText;
      for (const Param& p : list) listText += " " + Name(p);
      SCOPED_TRACE("seed " + std::to_string(seed) + " case " + std::to_string(c) +
                   ", list:" + listText);

      std::vector<std::unique_ptr<hostcomm::Request>> reads;
      std::vector<Bytes> records;
      for (const Param& p : list) {
        // The simulator keeps the unit block as group 255.
        const uint8_t group = p.index == kUnitBlock ? 255 : p.group;
        const auto record = sim_->Record(AddressOf("1:5"), {p.index, group, p.subIndex});
        ASSERT_TRUE(record) << Name(p);
        records.push_back(*record);
        const Delivery d = Expect(p.dataType, records.back());
        reads.push_back(channel_->Read(units_.at("1:5"), p.index, p.group, p.subIndex, d.valueType,
                                       p.flags, d.dataSize));
      }
      ASSERT_TRUE(RunUntil(
          [&] {
            for (auto& r : reads) {
              if (r->Busy()) return false;
            }
            return true;
          },
          30000));
      for (size_t i = 0; i < list.size(); ++i) {
        const Param& p = list[i];
        EXPECT_EQ(Result(*reads[i]), 0) << Name(p);
        EXPECT_EQ(Hex(reads[i]->data), Hex(Expect(p.dataType, records[i]).bytes)) << Name(p);
        const auto seen = tap_->Record(1, 5, {p.index, p.group, p.subIndex});
        EXPECT_EQ(seen ? Hex(*seen) : "(no record)", Hex(records[i]))
            << Name(p) << ": the raw record the replies carried";
      }
    }
  }
  // The seeds give long lists whose replies take several packets.
  EXPECT_GE(longReplies_, 24) << "of the 48 long lists";
}

}  // namespace
}  // namespace e2e
