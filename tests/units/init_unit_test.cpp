// InitUnit through the driver library: the address text, the off-line list,
// the choice of table entry, and the hand-over to the cache.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bus_frames.h"
#include "harness/driver_fixture.h"
#include "support/packed.h"
#include "support/trace_log.h"

namespace {

class InitUnitTest : public harness::DriverFixture {
 protected:
  // The trace lines written since the log was last cleared, without their
  // time stamps ("yy.mm.dd hh:mm:ss ").
  static std::vector<std::string> TraceLines() {
    std::ifstream log(trace_log::Path());
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) {
      lines.push_back(line.size() > 18 ? line.substr(18) : line);
    }
    return lines;
  }
  static void ClearTrace() { std::remove(trace_log::Path()); }
  // Waits for the driver's read of the unit's block and answers it; the next
  // cache-timer pass answers InitUnit from it and shows the unit responding.
  void AnswerUnitBlock(bus::Address unit) {
    bus::Packet request;
    for (int ms = 0; ms < 2000; ++ms) {
      hostcomm::Advance(1);
      const bus::Bytes written = Port()->PopWritten();
      if (!written.empty()) {
        ASSERT_TRUE(bus::ParseData(written, &request));
        break;
      }
    }
    ASSERT_EQ(request.command, 0x72);
    ASSERT_EQ(request.destination.node, unit.node);
    Port()->Inject(bus::Frame(bus::Reply(100, unit, 3, 0x72, 0xFF, 0xFF, 0xFF, {0x41, 0x00})));
    Ch().Poll();
    Port()->PopWritten();  // its link acknowledgement
    hostcomm::Advance(1000);
  }
};

TEST_F(InitUnitTest, AddressTexts) {
  const struct {
    const char* text;
    int32_t result;
    uint8_t network, node;
    int16_t unitType;
  } cases[] = {
      {"1:5", 0, 1, 5, 0},
      {"1:5g", 0, 1, 5, 1},
      {"1:5 G", 0, 1, 5, 1},
      {" 1: 5 any comment", 0, 1, 5, 0},
      {"1:300", 0, 1, 44, 0},
      {"257:5", 0, 1, 5, 0},
      {"+3:+4", 0, 3, 4, 0},
      {"G1:5", kResultBadUnit, 0, 0, 0},
      {"15", kResultBadUnit, 0, 0, 0},
      {"1 :5", kResultBadUnit, 0, 0, 0},
      {"1:", kResultBadUnit, 0, 0, 0},
      {":5", kResultBadUnit, 0, 0, 0},
      {"", kResultBadUnit, 0, 0, 0},
  };
  const trace_log::Hold log;
  Set("TraceToLogFile", "1");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("text '") + c.text + "'");
    Open(4, false);
    ClearTrace();
    auto r = Ch().InitUnit(c.text);
    const UnitRecord& entry = Ch().Units()[0];
    if (c.result == 0) {
      EXPECT_TRUE(r->Busy());
      EXPECT_EQ(r->completions, 0);
      EXPECT_EQ(harness::Val(r->dcb.unit), 0);
      EXPECT_EQ(harness::Val(entry.flags), kUnitInUse);
      EXPECT_EQ(entry.network, c.network);
      EXPECT_EQ(entry.node, c.node);
      EXPECT_EQ(harness::Val(entry.unitType), c.unitType);
      EXPECT_EQ(entry.responding, 0);
      EXPECT_EQ(TraceLines(), (std::vector<std::string>{"-> InitUnit", "<? InitUnit"}));
      EXPECT_EQ(Counter(kStatOutstandingDcbs), 1);
    } else {
      EXPECT_FALSE(r->Busy());
      EXPECT_EQ(r->completions, 1);
      EXPECT_EQ(harness::Val(r->dcb.result), c.result);
      EXPECT_EQ(harness::Val(r->dcb.hostResult), kHostError);
      EXPECT_EQ(harness::Val(entry.flags), 0u);
      EXPECT_EQ(TraceLines(), (std::vector<std::string>{"-> InitUnit", "<- InitUnit"}));
      EXPECT_EQ(Counter(kStatDcbRequests), 0);
    }
    channel_.reset();
  }
}

// The data area is the host's: a record too short to hold the text pointer,
// a missing area or a missing text are a bad unit, never a read through them.
TEST_F(InitUnitTest, DataAreaWithoutAnAddressTextIsABadUnit) {
  Open(4, false);
  const struct {
    const char* name;
    uint16_t dataLength;
    bool nullData;
    bool nullText;
  } cases[] = {
      {"record of 17 bytes", 17, false, false},
      {"no data area", 18, true, false},
      {"no text", 18, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Ch().Make(kCmdInitUnit, 64);
    static const char text[] = "1:5";
    UnitParameters p{};
    p.addressText = c.nullText ? nullptr : text;
    std::memcpy(r->data.data(), &p, sizeof p);
    r->dcb.dataLength = c.dataLength;
    if (c.nullData) r->dcb.data = nullptr;
    Ch().Submit(*r);
    EXPECT_FALSE(r->Busy());
    EXPECT_EQ(harness::Val(r->dcb.result), kResultBadUnit);
    EXPECT_EQ(harness::Val(Ch().Units()[0].flags), 0u);
  }
}

// A host that leaves dataLength at 0 for this command still takes its units.
TEST_F(InitUnitTest, DataAreaOfUnstatedSizeIsRead) {
  Open(4, false);
  auto r = Ch().Make(kCmdInitUnit, 64);
  static const char text[] = "1:5";
  UnitParameters p{};
  p.addressText = text;
  std::memcpy(r->data.data(), &p, sizeof p);
  r->dcb.dataLength = 0;
  Ch().Submit(*r);
  EXPECT_TRUE(r->Busy());
  EXPECT_EQ(harness::Val(Ch().Units()[0].flags), kUnitInUse);
  EXPECT_EQ(Ch().Units()[0].node, 5);
}

TEST_F(InitUnitTest, OnlyTheFirst64CharactersOfTheTextAreLookedAt) {
  Open(4, false);
  auto near = Ch().InitUnit("1:5" + std::string(60, ' ') + "g");
  EXPECT_EQ(harness::Val(Ch().Units()[0].unitType), 1);
  auto far = Ch().InitUnit("1:6" + std::string(61, ' ') + "g");
  EXPECT_TRUE(far->Busy());
  EXPECT_EQ(Ch().Units()[1].node, 6);
  EXPECT_EQ(harness::Val(Ch().Units()[1].unitType), 0);
}

TEST_F(InitUnitTest, OffLineList) {
  const struct {
    const char* list;
    const char* address;
    bool refused;
  } cases[] = {
      {"1:0-1:20,2:7", "1:5", true},   {"1:0-1:20,2:7", "1:0", true},
      {"1:0-1:20,2:7", "1:20", true},  {"1:0-1:20,2:7", "2:7", true},
      {"1:0-1:20,2:7", "1:21", false}, {"1:0-1:20,2:7", "2:8", false},
      {"1:20-1:0", "1:5", false},      {"1:20-1:0", "1:20", false},
      {"1:5 - 1:9", "1:5", true},      {"1:5 - 1:9", "1:7", false},
      {"1:5 - 1:9", "1:9", false},     {"1:5-1:9x,3:3", "1:9", true},
      {"1:5-1:9x,3:3", "3:3", true},   {"1:5-1", "1:5", true},
      {"1:5-1", "1:6", false},         {"7,1:8", "1:8", true},
      {"7,1:8", "7:0", false},         {",,1:8,", "1:8", true},
      {"0:250-1:2", "0:255", true},    {"0:250-1:2", "1:1", true},
      {"257:1", "1:1", true},          {"", "1:1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " / " + c.address);
    Set("ForceOffLine", c.list);
    Open(4, false);
    auto r = Ch().InitUnit(c.address);
    if (c.refused) {
      EXPECT_FALSE(r->Busy());
      EXPECT_EQ(harness::Val(r->dcb.result), kResultUnitOffLine);
      EXPECT_EQ(harness::Val(Ch().Units()[0].flags), 0u);
    } else {
      EXPECT_TRUE(r->Busy());
      EXPECT_EQ(harness::Val(Ch().Units()[0].flags), kUnitInUse);
    }
    channel_.reset();
  }
}

TEST_F(InitUnitTest, EntryIsFoundByAddressFirstThenTheFirstFree) {
  Open(4, true);
  auto a = Ch().InitUnit("1:5");
  auto b = Ch().InitUnit("1:6");
  EXPECT_EQ(harness::Val(a->dcb.unit), 0);
  EXPECT_EQ(harness::Val(b->dcb.unit), 1);
  // The unit answers its block read: InitUnit is answered, the unit shows
  // responding.
  AnswerUnitBlock({1, 5});
  ASSERT_EQ(harness::Val(a->dcb.result), 0);
  ASSERT_EQ(Ch().Units()[0].responding, 1);

  // Again while in use: the same entry, responding kept, the type renewed.
  auto again = Ch().InitUnit("1:5 g");
  EXPECT_EQ(harness::Val(again->dcb.unit), 0);
  EXPECT_EQ(Ch().Units()[0].responding, 1);
  EXPECT_EQ(harness::Val(Ch().Units()[0].unitType), 1);

  // After a stop the entry keeps its address and is found again, cleared.
  auto stop = Ch().Make(kCmdStopUnit);
  stop->dcb.unit = 0;
  Ch().Submit(*stop);
  ASSERT_EQ(harness::Val(stop->dcb.result), 0);
  EXPECT_EQ(harness::Val(Ch().Units()[0].flags), 0u);
  EXPECT_EQ(Ch().Units()[0].responding, 1);
  auto third = Ch().InitUnit("1:7");
  EXPECT_EQ(harness::Val(third->dcb.unit), 0);  // the first free entry
  auto back = Ch().InitUnit("1:5");
  EXPECT_EQ(harness::Val(back->dcb.unit), 2);
  EXPECT_EQ(Ch().Units()[2].responding, 0);
}

TEST_F(InitUnitTest, StoppedEntryIsTakenAgainByItsAddressAndCleared) {
  Open(4, true);
  auto a = Ch().InitUnit("1:5");
  AnswerUnitBlock({1, 5});
  ASSERT_EQ(Ch().Units()[0].responding, 1);
  auto stop = Ch().Make(kCmdStopUnit);
  stop->dcb.unit = 0;
  Ch().Submit(*stop);
  auto again = Ch().InitUnit("1:5");
  EXPECT_EQ(harness::Val(again->dcb.unit), 0);
  EXPECT_EQ(harness::Val(Ch().Units()[0].flags), kUnitInUse);
  EXPECT_EQ(Ch().Units()[0].responding, 0);
}

TEST_F(InitUnitTest, FullTableGives26) {
  Open(2, false);
  auto a = Ch().InitUnit("1:1");
  auto b = Ch().InitUnit("1:2");
  auto c = Ch().InitUnit("1:3");
  EXPECT_TRUE(a->Busy());
  EXPECT_TRUE(b->Busy());
  EXPECT_FALSE(c->Busy());
  EXPECT_EQ(harness::Val(c->dcb.result), kResultUnitTableFull);
  EXPECT_EQ(harness::Val(c->dcb.hostResult), kHostError);
  EXPECT_EQ(c->completions, 1);
  // An address already in the table still finds its entry.
  auto d = Ch().InitUnit("1:2");
  EXPECT_TRUE(d->Busy());
  EXPECT_EQ(harness::Val(d->dcb.unit), 1);
}

TEST_F(InitUnitTest, NoUnitTableGives26) {
  Open(0, false);
  auto r = Ch().InitUnit("1:1");
  EXPECT_EQ(harness::Val(r->dcb.result), kResultUnitTableFull);
}

}  // namespace
