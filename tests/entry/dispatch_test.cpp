// The entry: clearing at entry, the channel check, dispatch of the commands
// that the entry carries out itself, and completion.
#include <cstring>

#include "driver_fixture.h"
#include "entry/entry_rules.h"
#include "hostcomm/requests.h"
#include "statistics_names.h"

using hostcomm::Request;

namespace {

class EntryTest : public DriverTest {
 protected:
  // Fields a request arrives with, so that a test sees which ones the
  // driver set.
  static void Preset(Request& r) {
    r.dcb.result = 99;
    r.dcb.hostResult = 7;
    r.dcb.auxResult = 3;
    // The left-over 400 tells whether a request is stamped. A stamp at entry replaces it;
    // otherwise the elapsed time becomes the clock at completion less 400, or stays 400 when
    // nothing completes the request.
    r.dcb.elapsed = 400;
  }
};

TEST_F(EntryTest, ChannelCommandsOnAClosedOrInvalidSlotCompleteWith18) {
  RawChannel open(driver(), "loop:a");  // slot 0 is open, the others are not
  ASSERT_TRUE(open.opened());
  hostcomm::Advance(1000);
  // The seven commands that need no channel are left out: 0, 1, 13, 16, 18, 19 and 22. Unsupported
  // codes such as 100 and -3 are in, and end with 18 rather than 15 here, since the slot is
  // checked before the code.
  const int8_t codes[] = {2,  3,  4,  5,  6,  7,  8,  9,   10, 11,
                          12, 14, 15, 17, 20, 21, 23, 100, -3, -128};
  // -1 and 128 lie just outside the slots 0 to 127, 1 and 127 are slots that are not open, and the
  // last two are the limits of the 16-bit field.
  const int16_t channels[] = {-1, 128, 1, 127, -32768, 32767};
  // Counts on from whatever the open left. The increment inside the assertion below then demands
  // exactly one new note for each request.
  size_t notes = hostcomm::DriverErrors().size();
  for (int8_t code : codes) {
    for (int16_t channel : channels) {
      SCOPED_TRACE(testing::Message() << "command " << int{code} << " channel " << channel);
      Request r(code, channel, 200);
      Preset(r);
      Call(r);
      EXPECT_EQ(V(r.dcb.result), kResultBadChannel);
      EXPECT_EQ(V(r.dcb.hostResult), kHostError);
      EXPECT_EQ(V(r.dcb.auxResult), 0);
      EXPECT_FALSE(r.Busy());
      EXPECT_EQ(r.completions, 1);
      // Stamped at entry, completed at once: no time has passed.
      EXPECT_EQ(V(r.dcb.elapsed), 0u);
      ASSERT_EQ(hostcomm::DriverErrors().size(), ++notes);
      EXPECT_EQ(hostcomm::DriverErrors().back().result, kResultBadChannel);
      EXPECT_EQ(hostcomm::DriverErrors().back().channel, channel);
    }
  }
}

TEST_F(EntryTest, UnsupportedCodesOnAnOpenChannelCompleteWith15) {
  hostcomm::Channel channel(driver(), "loop:a");
  ASSERT_EQ(channel.openResult(), 0);
  for (int8_t code : {int8_t{6}, int8_t{23}, int8_t{100}, int8_t{-3}, int8_t{127}, int8_t{-128}}) {
    SCOPED_TRACE(testing::Message() << "command " << int{code});
    auto r = channel.Make(code);
    Preset(*r);
    channel.Submit(*r);
    EXPECT_EQ(V(r->dcb.result), kResultUnsupported);
    EXPECT_EQ(V(r->dcb.hostResult), kHostError);
    EXPECT_EQ(V(r->dcb.auxResult), 0);
    EXPECT_EQ(r->completions, 1);
    EXPECT_FALSE(r->Busy());
  }
}

TEST_F(EntryTest, Command19ClearsTheResultsAndLeavesTheRequestBusy) {
  Request r(kCmdNothing, -1);
  Preset(r);
  Call(r);
  EXPECT_TRUE(r.Busy());
  EXPECT_EQ(V(r.dcb.result), 0);
  EXPECT_EQ(V(r.dcb.hostResult), 0);
  EXPECT_EQ(V(r.dcb.auxResult), 0);
  // Still the preset value: this command is neither stamped nor completed, and those are the two
  // steps that write the field.
  EXPECT_EQ(V(r.dcb.elapsed), 400u);
  EXPECT_EQ(r.completions, 0);
  r.dcb.busy = 0;  // the host gives up on it
}

TEST_F(EntryTest, Command18ShowsTheBoardMessageAndLeavesTheRequestBusy) {
  Request r(kCmdBoardMessage, -1, 16);
  Preset(r);
  Call(r);
  ASSERT_EQ(hostcomm::MessageBoxes().size(), 1u);
  EXPECT_EQ(hostcomm::MessageBoxes()[0].text, "No card needed for serial driver\n");
  EXPECT_EQ(hostcomm::MessageBoxes()[0].caption, "Error");
  EXPECT_EQ(hostcomm::MessageBoxes()[0].type, 0u);  // an OK button
  EXPECT_TRUE(r.Busy());
  EXPECT_EQ(V(r.dcb.hostResult), kHostBoardMessage);
  EXPECT_EQ(V(r.dcb.result), 0);
  EXPECT_EQ(r.completions, 0);
  EXPECT_TRUE(hostcomm::DriverErrors().empty());
  r.dcb.busy = 0;
}

TEST_F(EntryTest, Command16HandsOutTheInformationBlockWithoutStamping) {
  hostcomm::Advance(1000);
  // Slot 500 does not exist, which shows that this command passes no slot check. The area takes a
  // pointer to the block, not a copy of it.
  Request r(kCmdDriverInfo, 500, sizeof(const DriverInfo*));
  Preset(r);
  Call(r);
  const DriverInfo* info = nullptr;
  std::memcpy(&info, r.data.data(), sizeof info);
  EXPECT_EQ(info, driver().Info());
  EXPECT_EQ(V(r.dcb.result), 0);
  EXPECT_EQ(V(r.dcb.hostResult), kHostOk);
  EXPECT_EQ(r.completions, 1);
  // The host's own value is taken as the stamp: 1000 - 400.
  EXPECT_EQ(V(r.dcb.elapsed), 600u);
  EXPECT_TRUE(hostcomm::DriverErrors().empty());
}

TEST_F(EntryTest, CommandsWithoutTheChannelCheckAreNotStamped) {
  hostcomm::Advance(1000);
  // A point text for a slot that is not open, and an open without a slot's
  // worth of record: both are completed at once, with the host's stamp.
  for (int8_t code : {int8_t{kCmdPointText}, int8_t{kCmdOpenChannel}}) {
    SCOPED_TRACE(int{code});
    Request r(code, 40, 0);
    Preset(r);
    Call(r);
    EXPECT_FALSE(r.Busy());
    EXPECT_EQ(r.completions, 1);
    // Both fail, the one for its closed slot, the other for its missing record. Which failure it
    // is does not matter here, only that completion reckons from the host's 400: 1000 - 400 = 600.
    EXPECT_NE(V(r.dcb.result), 0);
    EXPECT_EQ(V(r.dcb.elapsed), 600u);
  }
}

TEST_F(EntryTest, TheInformationBlockHoldsItsValues) {
  const DriverInfo* info = driver().Info();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(V(info->word0), 2);
  EXPECT_EQ(V(info->channelBlockSize), 9201);
  EXPECT_EQ(V(info->word4), 0);
  EXPECT_EQ(V(info->unitRecordSize), 11);
  EXPECT_EQ(V(info->word8), 0u);
  EXPECT_EQ(V(info->word12), 75);
  EXPECT_EQ(V(info->word14), 16);
  EXPECT_EQ(V(info->writeKeepsResult), 0);
  EXPECT_EQ(V(info->retryCount), 2);
  EXPECT_EQ(V(info->pollInterval), 250);
  EXPECT_EQ(V(info->replyTimeout), 5000);
  EXPECT_EQ(V(info->hostPolls), 100u);
  EXPECT_EQ(V(info->word28), 30000u);
  // The initializer pads the array with zeros, so the comparison over all 64 bytes also demands
  // that nothing but zeros follows the text. The short name is checked in the same way.
  char title[64] = "Korvane QTR/Virdal driver, Version 2.06";
  EXPECT_EQ(std::memcmp(info->title, title, sizeof title), 0);
  char shortName[32] = "Korvane";
  EXPECT_EQ(std::memcmp(info->shortName, shortName, sizeof shortName), 0);
  for (int i = 0; i < 20; ++i) {
    ASSERT_NE(V(info->statisticNames[i]), nullptr) << i;
    EXPECT_STREQ(V(info->statisticNames[i]), kExpectedStatisticNames[i]) << i;
  }
}

TEST_F(EntryTest, Command9AnswersThePointSize) {
  hostcomm::Channel channel(driver(), "loop:a");
  ASSERT_EQ(channel.openResult(), 0);
  struct Case {
    uint8_t valueType;
    int16_t bitCount;
    // The three words of the answer: the request's bitCount as it stands, then twice 16 for
    // valueType 0 or twice 1 for the other types tried here. So type 0 with 15 gives 15, 16, 16,
    // and type 255 with 7 gives 7, 1, 1. A negative count is handed back too, as -1 shows.
    int16_t expected[3];
  };
  const Case cases[] = {
      {0, 15, {15, 16, 16}}, {7, 15, {15, 1, 1}},   {1, 0, {0, 1, 1}},
      {2, 31, {31, 1, 1}},   {0, -1, {-1, 16, 16}}, {255, 7, {7, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "valueType " << int{c.valueType} << " bitCount " << c.bitCount);
    auto r = channel.Make(kCmdPointSize, 6);
    r->dcb.valueType = c.valueType;
    r->dcb.bitCount = c.bitCount;
    channel.Submit(*r);
    int16_t words[3];
    std::memcpy(words, r->data.data(), sizeof words);
    EXPECT_EQ(words[0], c.expected[0]);
    EXPECT_EQ(words[1], c.expected[1]);
    EXPECT_EQ(words[2], c.expected[2]);
    EXPECT_EQ(V(r->dcb.result), 0);
    EXPECT_EQ(r->completions, 1);
  }
}

// A global, because the debug function is a plain function pointer and can carry no state of its
// own. It has to be set to 0 before a test counts with it.
int debugCalls;
void CountingDebug(const char*, const void*, uint16_t) { ++debugCalls; }

TEST_F(EntryTest, Command15StoresTheDebugFunctionWithoutCallingIt) {
  RawChannel channel(driver(), "loop:a");
  ASSERT_TRUE(channel.opened());
  debugCalls = 0;
  Request r(kCmdDebugOutput, channel.slot(), 0);
  Preset(r);
  r.dcb.unit = 0x0102;  // the mode is the low byte
  const DebugFunction fn = &CountingDebug;
  // This command takes the debug function in the field that otherwise holds the completion
  // function, hence the copy of the raw pointer bytes. The request's own completion function is
  // overwritten by it, so the test looks at Busy and not at completions.
  std::memcpy(&r.dcb.onComplete, &fn, sizeof fn);
  Call(r);
  EXPECT_FALSE(r.Busy());
  EXPECT_EQ(V(r.dcb.result), 0);
  EXPECT_EQ(V(r.dcb.hostResult), 0);
  EXPECT_EQ(debugCalls, 0);
  EXPECT_TRUE(hostcomm::DriverErrors().empty());
  EXPECT_EQ(channel.state()->diag.debugHook, fn);
  EXPECT_EQ(channel.state()->diag.traceMode, 2);

  Request off(kCmdDebugOutput, channel.slot(), 0);
  off.dcb.onComplete = nullptr;
  off.dcb.unit = 0;
  Call(off);
  EXPECT_EQ(channel.state()->diag.debugHook, nullptr);
  EXPECT_EQ(channel.state()->diag.traceMode, 0);
}

TEST_F(EntryTest, Command8RunsReceptionAndHandsTheRequestBack) {
  hostcomm::Channel channel(driver(), "loop:a");
  ASSERT_EQ(channel.openResult(), 0);
  auto r = channel.Make(kCmdCpu, 0);
  Preset(*r);
  channel.Submit(*r);
  EXPECT_FALSE(r->Busy());
  // Busy is cleared without the completion function being called, unlike commands that are
  // completed with a result. Whoever submits command 8 must look at the flag.
  EXPECT_EQ(r->completions, 0);
  EXPECT_EQ(V(r->dcb.result), 0);
  EXPECT_EQ(V(r->dcb.hostResult), 0);
}

TEST_F(EntryTest, CompletionNotesEveryFailureOnceAndNoSuccess) {
  hostcomm::Channel channel(driver(), "loop:a");
  ASSERT_EQ(channel.openResult(), 0);
  EXPECT_TRUE(hostcomm::DriverErrors().empty());

  auto ok = channel.Make(kCmdPointSize, 6);
  channel.Submit(*ok);
  EXPECT_EQ(V(ok->dcb.result), 0);
  EXPECT_EQ(V(ok->dcb.hostResult), kHostOk);
  EXPECT_TRUE(hostcomm::DriverErrors().empty());

  auto bad = channel.Make(kCmdUnsupported6);
  bad->dcb.unit = 3;
  channel.Submit(*bad);
  EXPECT_EQ(V(bad->dcb.hostResult), kHostError);
  ASSERT_EQ(hostcomm::DriverErrors().size(), 1u);
  EXPECT_EQ(V(hostcomm::DriverErrors()[0].command), kCmdUnsupported6);
  EXPECT_EQ(V(hostcomm::DriverErrors()[0].channel), channel.slot());
  EXPECT_EQ(V(hostcomm::DriverErrors()[0].unit), 3);
  EXPECT_EQ(V(hostcomm::DriverErrors()[0].result), kResultUnsupported);
}

TEST_F(EntryTest, AChannelCommandIsStampedAtEntry) {
  hostcomm::Channel channel(driver(), "loop:a");
  ASSERT_EQ(channel.openResult(), 0);
  hostcomm::Advance(1000);
  auto r = channel.Make(kCmdUnsupported6);
  Preset(*r);  // elapsed 400 would give 600 if it were taken as the stamp
  channel.Submit(*r);
  EXPECT_EQ(V(r->dcb.elapsed), 0u);
}

TEST_F(EntryTest, ADataAreaTooSmallForTheAnswerIsRefused) {
  hostcomm::Channel channel(driver(), "loop:a");
  ASSERT_EQ(channel.openResult(), 0);
  struct Case {
    int8_t command;
    uint16_t size;
  };
  // Each command gets no area at all and one that is too short, for the point size 5 bytes where 6
  // are needed. A size of 0 means no area here, unlike the test below, where an area exists and
  // only its length is left unstated.
  const Case cases[] = {{kCmdPointSize, 0},    {kCmdPointSize, 5},  {kCmdStatistics, 0},
                        {kCmdStatistics, 175}, {kCmdDriverInfo, 0}, {kCmdDriverInfo, 3},
                        {kCmdHandOver, 0},     {kCmdHandOver, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "command " << int{c.command} << " size " << c.size);
    Request r(c.command, channel.slot(), c.size);
    std::fill(r.data.begin(), r.data.end(), 0xEE);
    Call(r);
    EXPECT_EQ(V(r.dcb.result), kResultUnsupported);
    EXPECT_EQ(r.completions, 1);
    // Not even the part of the answer that would fit may be written.
    for (uint8_t b : r.data) EXPECT_EQ(b, 0xEE);
  }
  // The callback refused above stayed in place.
  Request stats(kCmdStatistics, channel.slot(), sizeof(StatisticsRecord));
  Call(stats);
  EXPECT_EQ(V(stats.dcb.result), 0);
  // An open needs the service callback to read the database and fails with 9 without it, so this
  // success proves that the two refused hand-overs did not replace it.
  RawChannel second(driver(), "loop:b");
  EXPECT_EQ(second.result(), 0);
}

TEST_F(EntryTest, AStatedLengthOfZeroMeansTheLengthIsNotStated) {
  // Command 0 with its area's length left at 0 hands the service over: an
  // open needs it to read the database.
  spy::HandOver(driver(), nullptr);
  // The callback was taken away just above, so the open below can succeed only if this request,
  // with no length stated, really put it back.
  auto handOver = hostcomm::requests::HandOver(hostcomm::ServiceFunction());
  handOver->dcb.dataLength = 0;
  Call(*handOver);
  EXPECT_EQ(V(handOver->dcb.result), 0);
  EXPECT_EQ(handOver->completions, 1);

  // The driver keeps its channel state in this memory, so it must live until the channel is closed
  // at the end of the test.
  std::vector<uint8_t> block(driver().Info()->channelBlockSize);
  std::vector<UnitRecord> units(4);
  auto open = hostcomm::requests::OpenChannel(block.data(), units.data(), 4, "loop:a");
  open->dcb.dataLength = 0;
  Call(*open);
  ASSERT_EQ(V(open->dcb.result), 0);
  const int16_t slot = open->dcb.channel;

  struct Case {
    int8_t command;
    uint16_t size;
  };
  const Case cases[] = {
      {kCmdPointSize, 6}, {kCmdStatistics, sizeof(StatisticsRecord)}, {kCmdDriverInfo, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "command " << int{c.command});
    Request stated(c.command, slot, c.size);
    stated.dcb.bitCount = 15;
    Call(stated);
    ASSERT_EQ(V(stated.dcb.result), 0);
    // Gives the comparison below its worth: were the stated call to leave an area full of 0xEE, an
    // unstated one that wrote nothing would match it.
    ASSERT_NE(stated.data, std::vector<uint8_t>(c.size, 0xEE));
    Request unstated(c.command, slot, c.size);
    std::fill(unstated.data.begin(), unstated.data.end(), 0xEE);
    unstated.dcb.bitCount = 15;
    unstated.dcb.dataLength = 0;
    Call(unstated);
    EXPECT_EQ(V(unstated.dcb.result), 0);
    EXPECT_EQ(unstated.completions, 1);
    EXPECT_EQ(unstated.data, stated.data);
  }
  // A stated length too short for the record is still refused.
  std::vector<uint8_t> secondBlock(driver().Info()->channelBlockSize);
  auto shortOpen = hostcomm::requests::OpenChannel(secondBlock.data(), units.data(), 4, "loop:b");
  // The record behind it is complete, but a length other than 0 is taken at its word, so 11 bytes
  // are too few.
  shortOpen->dcb.dataLength = 11;
  Call(*shortOpen);
  EXPECT_EQ(V(shortOpen->dcb.result), kResultUnsupported);
  Call(*hostcomm::requests::ForChannel(kCmdCloseChannel, slot));
}

TEST_F(EntryTest, ANullRequestIsIgnored) {
  driver().Call(nullptr);
  EXPECT_TRUE(hostcomm::DriverErrors().empty());
}

TEST(EntryRules, OnlyAWriteKeepsItsResultsAndOnlyWhenTheBlockSaysSo) {
  DriverInfo keeps{};
  keeps.writeKeepsResult = 1;
  DriverInfo clears{};
  DriverInfo other{};
  // Only the value 1 switches the keeping on: 2 behaves like 0, so the rule is not a test for
  // non-zero.
  other.writeKeepsResult = 2;
  // An int, since an int8_t counter could never exceed 127 and the loop would not end. The cast
  // then covers every value a command code can have.
  for (int code = -128; code <= 127; ++code) {
    const auto c = static_cast<int8_t>(code);
    EXPECT_EQ(ClearsResultAtEntry(keeps, c), code != kCmdWrite) << code;
    EXPECT_TRUE(ClearsResultAtEntry(clears, c)) << code;
    EXPECT_TRUE(ClearsResultAtEntry(other, c)) << code;
  }
}

TEST(EntryRules, SevenCommandsNeedNoChannel) {
  for (int code = -128; code <= 127; ++code) {
    // The same seven codes are missing from the list in the closed-slot test above; a command
    // added here has to be left out there.
    const bool expected = code == 0 || code == 1 || code == 13 || code == 16 || code == 18 ||
                          code == 19 || code == 22;
    EXPECT_EQ(NeedsNoChannel(static_cast<int8_t>(code)), expected) << code;
  }
}

}  // namespace
