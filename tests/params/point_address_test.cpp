// The decoded point of a request and the text of command 13.
#include "params/point_address.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "entry/driver_entry.h"
#include "hostcomm/host.h"
#include "params/unit_types.h"
#include "params_fixture.h"

namespace {

constexpr int16_t kSlot = 5;

// An open channel in slot kSlot with a unit table of four entries.
class PointFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    hostcomm::Reset();
    hostcomm::SetLogSink([](const std::string&) {});
    // Index 12: data types 1, 2 and 6 (a block of 16); index 128: the unit
    // block of two parameters (8 + 5 bytes).
    InstallTemplates({{12, 0, 1, 3}, {12, 1, 2, 0}, {12, 2, 6, 0}, {128, 0, 1, 3}, {128, 1, 3, 3}});
    state_ = std::make_unique<ChannelState>();
    memset(state_.get(), 0, sizeof(ChannelState));
    units_[1].network = 1;
    units_[1].node = 2;
    units_[1].unitType = 1;
    units_[3].network = 255;
    units_[3].node = 255;
    state_->resources.unitTable = units_;
    state_->resources.unitCount = 4;
    channelTable[kSlot] = state_.get();
  }
  void TearDown() override {
    channelTable[kSlot] = nullptr;
    ClearTables();
  }

  static DCB Request(int8_t command, int16_t unit, uint8_t group, uint8_t index, uint8_t subIndex,
                     uint8_t flags) {
    DCB r{};
    r.commandCode = command;
    r.channel = kSlot;
    r.unit = unit;
    r.group = group;
    r.index = index;
    r.subIndex = subIndex;
    r.pointFlags = flags;
    r.busy = 1;
    return r;
  }

  void AddPrefix(uint8_t index, const char* text) {
    prefixTable[prefixCount].index = index;
    snprintf(prefixTable[prefixCount].text, sizeof prefixTable[0].text, "%s", text);
    ++prefixCount;
  }

  std::unique_ptr<ChannelState> state_;
  UnitRecord units_[4] = {};
};

struct DecodeCase {
  const char* name;
  int8_t command;
  uint8_t group, index, subIndex, flags;
  int16_t expand;
  PointAddress expected;  // network 1, node 2, unit type 1 throughout
};

const DecodeCase kDecodeCases[] = {
    {"whole block entering the cache is widened",
     kCmdRead,
     0,
     12,
     1,
     kWholeBlock,
     1,
     {1, 2, 1, 0, 12, 255, kWholeBlock, 16}},
    {"whole block matched later keeps its sub-index",
     kCmdRead,
     0,
     12,
     1,
     kWholeBlock,
     0,
     {1, 2, 1, 0, 12, 1, kWholeBlock, 6}},
    {"a write is widened the same way",
     kCmdWrite,
     3,
     12,
     2,
     kWholeBlock | kScanListRead,
     1,
     {1, 2, 1, 3, 12, 255, kWholeBlock | kScanListRead, 16}},
    {"without whole block never widened",
     kCmdRead,
     0,
     12,
     2,
     kScanListRead | kPeriodicRefresh,
     1,
     {1, 2, 1, 0, 12, 2, kScanListRead | kPeriodicRefresh, 2}},
    {"InitUnit addresses the unit block",
     kCmdInitUnit,
     9,
     12,
     2,
     0,
     1,
     {1, 2, 1, 255, 128, 255, kWholeBlock, 13}},
    {"StatusUnit addresses the unit block",
     kCmdStatusUnit,
     9,
     12,
     2,
     0,
     0,
     {1, 2, 1, 255, 128, 1, kWholeBlock, 5}},
    {"index 128 is always group 255 and the unit's whole block",
     kCmdRead,
     7,
     128,
     0,
     0,
     1,
     {1, 2, 1, 255, 128, 255, kWholeBlock, 13}},
    {"a write of index 128 is widened to the unit's block",
     kCmdWrite,
     0,
     128,
     1,
     kScanListRead | kPeriodicRefresh,
     1,
     {1, 2, 1, 255, 128, 255, kWholeBlock | kScanListRead | kPeriodicRefresh, 13}},
    {"index 128 matched later keeps its sub-index",
     kCmdRead,
     0,
     128,
     1,
     0,
     0,
     {1, 2, 1, 255, 128, 1, kWholeBlock, 5}},
    {"an undefined sub-index has no bytes", kCmdRead, 0, 12, 3, 0, 1, {1, 2, 1, 0, 12, 3, 0, 0}},
    {"an undefined index has no bytes",
     kCmdRead,
     0,
     99,
     0,
     kWholeBlock,
     1,
     {1, 2, 1, 0, 99, 255, kWholeBlock, 0}},
};

TEST_F(PointFixture, DecodesTheRequestsPoint) {
  for (const DecodeCase& c : kDecodeCases) {
    SCOPED_TRACE(c.name);
    DCB r = Request(c.command, 1, c.group, c.index, c.subIndex, c.flags);
    PointAddress p{};
    memset(&p, 0x5A, sizeof p);
    DecodePointAddress(&r, state_.get(), c.expand, &p);
    EXPECT_EQ(p.network, c.expected.network);
    EXPECT_EQ(p.node, c.expected.node);
    EXPECT_EQ(p.unitType, c.expected.unitType);
    EXPECT_EQ(p.group, c.expected.group);
    EXPECT_EQ(p.index, c.expected.index);
    EXPECT_EQ(p.subIndex, c.expected.subIndex);
    EXPECT_EQ(p.flags, c.expected.flags);
    EXPECT_EQ(p.length, c.expected.length);
  }
}

int completions;
void CountCompletion(DCB*) { ++completions; }

struct TextCase {
  const char* name;
  int16_t unit;
  uint8_t group, index, subIndex;
  const char* text;
};

TEST_F(PointFixture, PointTexts) {
  AddPrefix(12, "AB");
  AddPrefix(12, "XY");  // a later record for the same index is never used
  AddPrefix(40, "");
  AddPrefix(41, "ABCDEFGHIJKLMNO");
  const TextCase cases[] = {
      {"with prefix", 1, 0, 12, 3, "001:002 AB1.3"},
      {"without prefix", 1, 0, 13, 3, "001:002 ??01.3"},
      {"group 255 shows as 256", 1, 255, 13, 0, "001:002 ??256.0"},
      {"an empty prefix", 1, 9, 40, 7, "001:002 10.7"},
      {"index 128 keeps its group in the text", 1, 7, 128, 1, "001:002 ??08.1"},
      {"the longest text", 3, 255, 41, 255, "255:255 ABCDEFGHIJKLMNO256.255"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t area[40];
    memset(area, 0xAA, sizeof area);
    DCB r = Request(kCmdPointText, c.unit, c.group, c.index, c.subIndex, 0);
    r.data = area;
    r.dataLength = 0;  // not consulted
    r.onComplete = CountCompletion;
    completions = 0;
    FormatPointText(&r, ChannelOf(r.channel));
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(r.busy, 0);
    EXPECT_EQ(int32_t{r.result}, kResultOk);
    EXPECT_STREQ(reinterpret_cast<char*>(area), c.text);
    for (size_t i = 31; i < sizeof area; ++i) EXPECT_EQ(area[i], 0xAA) << i;
  }
  EXPECT_EQ(strlen("255:255 ABCDEFGHIJKLMNO256.255"), 30u);
}

TEST_F(PointFixture, PointTextsStayInsideAStatedDataArea) {
  // The longest text (30 characters) into areas of the stated length, each
  // followed by guard bytes: the text is cut and still terminated.
  AddPrefix(41, "ABCDEFGHIJKLMNO");
  const struct {
    uint16_t dataLength;
    const char* text;
  } cases[] = {
      {1, ""},
      {2, "2"},
      {16, "255:255 ABCDEFG"},
      {30, "255:255 ABCDEFGHIJKLMNO256.25"},
      {31, "255:255 ABCDEFGHIJKLMNO256.255"},
      {64, "255:255 ABCDEFGHIJKLMNO256.255"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dataLength);
    std::vector<uint8_t> area(c.dataLength + kGuardBytes, kGuard);
    DCB r = Request(kCmdPointText, 3, 255, 41, 255, 0);
    r.data = area.data();
    r.dataLength = c.dataLength;
    r.onComplete = CountCompletion;
    completions = 0;
    FormatPointText(&r, ChannelOf(r.channel));
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(int32_t{r.result}, kResultOk);
    EXPECT_STREQ(reinterpret_cast<char*>(area.data()), c.text);
    const size_t written = std::min<size_t>(c.dataLength, 31);
    for (size_t i = written; i < area.size(); ++i) EXPECT_EQ(area[i], kGuard) << i;
  }
}

TEST_F(PointFixture, PointTextOfAClosedChannelOrAForeignUnit) {
  struct Case {
    const char* name;
    int16_t channel;
    int16_t unit;
    bool nullData;
    int32_t result;
  } cases[] = {
      {"closed channel", 6, 1, false, kResultBadChannel},
      {"channel out of range", 300, 1, false, kResultBadChannel},
      {"negative channel", -1, 1, false, kResultBadChannel},
      {"unit behind the table", kSlot, 4, false, kResultBadUnit},
      {"negative unit", kSlot, -1, false, kResultBadUnit},
      {"no data area", kSlot, 1, true, kResultUnsupported},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t area[40];
    memset(area, 0xAA, sizeof area);
    DCB r = Request(kCmdPointText, c.unit, 0, 12, 1, 0);
    r.channel = c.channel;
    r.data = c.nullData ? nullptr : area;
    r.onComplete = CountCompletion;
    completions = 0;
    FormatPointText(&r, ChannelOf(r.channel));
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(r.busy, 0);
    EXPECT_EQ(int32_t{r.result}, c.result);
    for (uint8_t b : area) EXPECT_EQ(b, 0xAA);
  }
}

}  // namespace
