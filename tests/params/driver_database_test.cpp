// The database seen through the loaded driver: the channel open that loads it
// and the point texts of command 13 that use its prefixes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "database_dir.h"
#include "hostcomm/host.h"
#include "scripted_bus.h"
#include "support/hex.h"
#include "support/trace_log.h"
#include "support/unit_type_database.h"

namespace {

class DriverDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    hostcomm::Reset();
    hostcomm::SetLogSink([](const std::string&) {});
    std::string error;
    driver_ = hostcomm::DriverLibrary::Load(KORVANE_DRIVER_PATH, &error);
    ASSERT_NE(driver_, nullptr) << error;
  }
  void TearDown() override { driver_.reset(); }

  void UseDatabase(const DatabaseDir& dir) { hostcomm::SetProfile("HOST", "BIN", dir.path()); }

  std::string PointText(hostcomm::Channel& channel, int16_t unit, uint8_t group, uint8_t index,
                        uint8_t subIndex) {
    auto r = channel.Make(kCmdPointText, 40);
    r->dcb.unit = unit;
    r->dcb.group = group;
    r->dcb.index = index;
    r->dcb.subIndex = subIndex;
    channel.Submit(*r);
    EXPECT_FALSE(r->Busy());
    EXPECT_EQ(r->completions, 1);
    EXPECT_EQ(int32_t{r->dcb.result}, 0);
    return std::string(reinterpret_cast<const char*>(r->data.data()));
  }

  std::unique_ptr<hostcomm::DriverLibrary> driver_;
};

TEST_F(DriverDatabase, AFileWithoutRecordsFailsTheOpenWithNine) {
  DatabaseDir empty("empty");
  ASSERT_TRUE(empty.Write("# no rows\n"));
  UseDatabase(empty);
  hostcomm::Channel channel(*driver_, "loop:params", 4);
  EXPECT_EQ(channel.openResult(), 9);
  EXPECT_EQ(channel.slot(), -1);
}

TEST_F(DriverDatabase, AMissingFileFailsTheOpenWithNine) {
  DatabaseDir nothing("missing");
  UseDatabase(nothing);
  hostcomm::Channel channel(*driver_, "loop:params", 4);
  EXPECT_EQ(channel.openResult(), 9);
}

TEST_F(DriverDatabase, PointTextsUseTheLoadedPrefixes) {
  DatabaseDir dir("texts");
  ASSERT_TRUE(
      dir.Write("12 0 1 3 AB%u.%u\n12 1 2 0\n"
                "13 0 1 3 LONG-TEMPLATE-%u.%u\n"
                "14 0 1 3 ABCDEFGHIJKLMNO\n"));
  UseDatabase(dir);
  hostcomm::Channel channel(*driver_, "loop:params", 4);
  ASSERT_EQ(channel.openResult(), 0);
  channel.Units()[1].network = 1;
  channel.Units()[1].node = 2;
  channel.Units()[2].network = 255;
  channel.Units()[2].node = 255;
  EXPECT_EQ(PointText(channel, 1, 0, 12, 3), "001:002 AB1.3");
  EXPECT_EQ(PointText(channel, 1, 0, 13, 3), "001:002 ??01.3");
  EXPECT_EQ(PointText(channel, 1, 255, 99, 0), "001:002 ??256.0");
  EXPECT_EQ(PointText(channel, 2, 255, 14, 255), "255:255 ABCDEFGHIJKLMNO256.255");

  // A second channel loads the file again; the prefixes stay the same.
  hostcomm::Channel second(*driver_, "loop:params2", 4);
  ASSERT_EQ(second.openResult(), 0);
  EXPECT_EQ(PointText(channel, 1, 0, 12, 3), "001:002 AB1.3");
}

TEST_F(DriverDatabase, AReloadReplacesThePrefixesOfTheEarlierFile) {
  // Index 1 is SP in the first file and XP in the second; index 2 has a
  // prefix only in the first.
  DatabaseDir first("first");
  ASSERT_TRUE(first.Write("1 0 3 3 SP%u.%u\n2 0 3 3 AL%u.%u\n"));
  DatabaseDir second("second");
  ASSERT_TRUE(second.Write("1 0 3 3 XP%u.%u\n2 0 3 3 ABCDEFGHIJKLMNOP\n"));
  UseDatabase(first);
  {
    hostcomm::Channel channel(*driver_, "loop:params", 4);
    ASSERT_EQ(channel.openResult(), 0);
    EXPECT_EQ(PointText(channel, 1, 0, 1, 0), "000:000 SP1.0");
  }
  UseDatabase(second);
  for (int open = 0; open < 300; ++open) {
    hostcomm::Channel channel(*driver_, "loop:params", 4);
    ASSERT_EQ(channel.openResult(), 0);
    ASSERT_EQ(PointText(channel, 1, 0, 1, 0), "000:000 XP1.0") << open;
    ASSERT_EQ(PointText(channel, 1, 0, 2, 0), "000:000 ??01.0") << open;
  }
}

// The lines of the trace log behind their 18-character stamps.
std::vector<std::string> TraceTexts() {
  std::vector<std::string> texts;
  std::ifstream in(trace_log::Path());
  for (std::string line; std::getline(in, line);) {
    texts.push_back(line.size() > 18 ? line.substr(18) : "");
  }
  return texts;
}

TEST_F(DriverDatabase, ARefusedLoadSaysWhyInTheMessageAndTheTraceLog) {
  std::vector<UnitTypeRow> tooMany;
  for (int n = 0; n < 1025; ++n) tooMany.push_back({n / 8, n % 8, 6, 0, "P%u"});
  const struct {
    const char* what;
    std::vector<UnitTypeRow> rows;
    bool templateField;
    std::string reason;  // behind the directory when it starts with a backslash
    std::vector<std::string> notes = {};
  } cases[] = {
      {"1,025 rows", tooMany, true, "korvane.dbf has more than 1024 rows"},
      {"no TEMPLATE field",
       {{12, 1, 2, 0, ""}, {12, 0, 1, 3, ""}},
       false,
       "korvane.dbf row 2: TEMPLATE field missing or unreadable"},
      {"no usable row",
       {{0, 0, 0, 0, "", "0x1FFFFFFFFF"}, {0, 0, 0, 0, "", "0x 0C0213"}},
       true,
       "\\korvane.dbf holds no usable row",
       {"korvane.dbf row 1 skipped: UNIT_TYPE \"0x1FFFFFFFFF\" not a 32-bit 0x number",
        "korvane.dbf row 2 skipped: UNIT_TYPE \"0x 0C0213\" not a 32-bit 0x number"}},
  };
  const trace_log::Hold log;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    hostcomm::Reset();
    hostcomm::SetLogSink([](const std::string&) {});
    std::remove(trace_log::Path());
    hostcomm::SetProfile("KORVANE", "TraceToLogFile", "1");
    DatabaseDir dir("refused");
    ASSERT_TRUE(WriteUnitTypeDatabase(dir.path(), c.rows, c.templateField));
    UseDatabase(dir);
    {
      hostcomm::Channel channel(*driver_, "loop:params", 4);
      EXPECT_EQ(channel.openResult(), 9);
    }
    const std::string reason = c.reason[0] == '\\' ? dir.path() + c.reason : c.reason;
    ASSERT_EQ(hostcomm::MessageBoxes().size(), 1u);
    EXPECT_EQ(hostcomm::MessageBoxes()[0].text, "Error 0x9 on opening 'loop:params': " + reason);
    std::vector<std::string> lines = {"-> OpenChannel"};
    lines.insert(lines.end(), c.notes.begin(), c.notes.end());
    lines.push_back(reason.substr(0, 80));
    lines.push_back("<- OpenChannel");
    EXPECT_EQ(TraceTexts(), lines);
    ASSERT_EQ(hostcomm::DriverErrors().size(), 1u);
    EXPECT_EQ(hostcomm::DriverErrors()[0].result, 9);
  }
}

TEST_F(DriverDatabase, PointTextOfAnUnknownUnitOrChannel) {
  DatabaseDir dir("refused");
  ASSERT_TRUE(dir.Write("12 0 1 3 AB%u.%u\n"));
  UseDatabase(dir);
  hostcomm::Channel channel(*driver_, "loop:params", 4);
  ASSERT_EQ(channel.openResult(), 0);

  auto badUnit = channel.Make(kCmdPointText, 40);
  badUnit->dcb.unit = 4;
  channel.Submit(*badUnit);
  EXPECT_EQ(badUnit->completions, 1);
  EXPECT_EQ(int32_t{badUnit->dcb.result}, 22);
  EXPECT_EQ(badUnit->data[0], 0);

  hostcomm::Request closed(kCmdPointText, static_cast<int16_t>(channel.slot() + 1), 40);
  driver_->Call(&closed.dcb);
  EXPECT_EQ(closed.completions, 1);
  EXPECT_EQ(int32_t{closed.dcb.result}, 18);
  EXPECT_EQ(closed.data[0], 0);
}

// A channel that runs on the standard rows, its bus played by the test.
class RunningChannel : public bus::ScriptedBus {
 protected:
  // A periodic read (not read again within the refresh interval) of the
  // 18-byte text 30.0.0, sent and answered with
  // "ABCDEFGHIJKLMNOPQR", then answered to the host from the cache.
  std::unique_ptr<hostcomm::Request> ReadText() {
    auto read = channel_->Read(unit_, 30, 0, 0, bus::kValueText, bus::kFlagPeriodic, 16);
    ExpectRequest(1, 0x6B, bus::kUnit, 30, 0, 0);
    Answer(bus::Reply(0, bus::kUnit, 1, 0x6B, 30, 0, 0, TextBytes()));
    Advance(1000);
    return read;
  }
  static bus::Bytes TextBytes() {
    bus::Bytes text;
    for (int i = 0; i < 18; ++i) text.push_back(static_cast<uint8_t>('A' + i));
    return text;
  }
  static std::string Text(const hostcomm::Request& r) {
    const char* p = reinterpret_cast<const char*>(r.data.data());
    return std::string(p, strnlen(p, r.data.size()));
  }
};

TEST_F(RunningChannel, AnotherChannelsRefusedLoadLeavesItsPointsAsTheyWere) {
  std::vector<UnitTypeRow> tooMany;
  for (int n = 0; n < 1025; ++n) tooMany.push_back({n / 8, n % 8, 6, 0, n % 8 == 0 ? "P%u" : ""});
  const struct {
    const char* what;
    std::vector<UnitTypeRow> rows;
    bool templateField;
  } cases[] = {
      {"1,025 rows", tooMany, true},
      {"no TEMPLATE field", {{12, 1, 2, 0, ""}, {12, 0, 1, 3, ""}}, false},
      {"no usable row",
       {{0, 0, 0, 0, "", "garbage"}, {0, 0, 0, 0, "", "0x1FFFFFFFFF"}, {0, 0, 0, 0, "", "0x"}},
       true},
  };
  OpenWithUnit();
  auto first = ReadText();
  ASSERT_EQ(first->completions, 1);
  ASSERT_EQ(Text(*first), "ABCDEFGHIJKLMNOP");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DatabaseDir bad("bad");
    ASSERT_TRUE(WriteUnitTypeDatabase(bad.path(), c.rows, c.templateField));
    UseDatabaseDirectory(bad.path());
    {
      hostcomm::Channel other(driver(), "loop:other", 4);
      EXPECT_EQ(other.openResult(), 9);
    }
    UseDatabaseDirectory(dbDir_);
    // The cached text is answered from the cache, nothing sent for it.
    auto again = channel_->Read(unit_, 30, 0, 0, bus::kValueText, bus::kFlagPeriodic, 16);
    Advance(1000);
    EXPECT_EQ(again->completions, 1);
    EXPECT_EQ(bus::Result(*again), 0);
    EXPECT_EQ(Text(*again), "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(Hex(Written()), "");
  }
  // A point not read before is asked for and converted by the same rows.
  auto number = channel_->Read(unit_, 12, 0, 3, bus::kValueText, bus::kFlagPeriodic, 16);
  ExpectRequest(1, 0x6B, bus::kUnit, 12, 0, 3);
  Answer(bus::Reply(0, bus::kUnit, 1, 0x6B, 12, 0, 3, {0x00, 0, 0, 0, 0x50, 0x02, 0, 0}));
  Advance(1000);
  EXPECT_EQ(number->completions, 1);
  EXPECT_EQ(bus::Result(*number), 0);
  EXPECT_EQ(Text(*number), "18.50");
}

// A point that the loaded rows do not define has no template to convert its
// bytes with: its read is answered at once with 30, as a read of a point the
// unit does not define is, and nothing is asked on the bus for it.
TEST_F(RunningChannel, AReadOfAPointTheDatabaseDoesNotDefineIsAnsweredWith30) {
  const struct {
    const char* what;
    uint8_t index;
    uint8_t group;
    uint8_t subIndex;
    uint8_t flags;
    uint8_t valueType;
  } cases[] = {
      {"behind the rows of its index", 12, 0, 9, 0, bus::kValue32},
      {"an index without rows", 99, 0, 0, 0, bus::kValue32},
      {"as text", 99, 1, 3, bus::kFlagPeriodic, bus::kValueText},
      {"in a whole block", 12, 2, 5, bus::kFlagWholeBlock, bus::kValue16},
      {"in a scan list", 12, 0, 5, bus::kFlagScanList | bus::kFlagPeriodic, bus::kValue16},
      {"in the unit's block", 128, 0, 2, 0, bus::kValue16},
  };
  OpenWithUnit();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto read = channel_->Read(unit_, c.index, c.group, c.subIndex, c.valueType, c.flags, 16);
    EXPECT_EQ(read->completions, 1);
    EXPECT_EQ(bus::Result(*read), 30);
    EXPECT_EQ(Hex(read->data), Hex(bus::Bytes(16, 0)));
  }
  EXPECT_EQ(Hex(NextWrite(3000)), "");
  EXPECT_EQ(Stat(kStatCacheElements), 0);
  // A point the rows define is asked for as before.
  auto text = ReadText();
  EXPECT_EQ(text->completions, 1);
  EXPECT_EQ(Text(*text), "ABCDEFGHIJKLMNOP");
}

}  // namespace
