// Numbers stay numbers in JSON and CSV, and csv-wide lays the reads out as a
// table with a column per point, against the in-process simulator.
#include <regex>
#include <sstream>

#include "modes/modes.h"
#include "poll_fixture.h"

namespace polltest {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(TypedNumbers, NumbersInJsonUnlessText) {
  ScratchDir dir;
  // SP1.0 fixed point, SP1.2 minutes, SP1.5 an integer (no value text), AB1.0
  // fixed point; SP1.0:text the value text.
  ToolRun run =
      RunPoll(dir, {"--format", "json", "1:5", "SP1.0", "SP1.2", "SP1.5", "AB1.0", "SP1.0:text"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::vector<Json> a = JsonLines(run.out);
  ASSERT_EQ(a.size(), 5u) << run.out;
  struct {
    const char* type;
    Json value;
  } expected[] = {
      {"number", 21.5}, {"number", "06:30"}, {"int", 300}, {"number", 18.25}, {"text", "21.50"}};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(a[i]["type"], expected[i].type) << a[i].dump();
    EXPECT_EQ(a[i]["value"], expected[i].value) << a[i].dump();
  }
  // In the line as it is printed, not only as parsed: no quotes around it.
  EXPECT_NE(run.out.find(",\"value\":21.5}"), std::string::npos) << run.out;
}

// An unsigned 16-bit count above 32767: uint reads it as the unit holds
// it, where int takes its top bit for the sign.
TEST(TypedNumbers, UintReadsWhatTheUnitHoldsUnsigned) {
  ScratchDir dir;
  ToolRun run = RunPoll(dir, {"--format", "json", "1:5", "SP1.5:uint=40000", "SP1.5:uint",
                              "SP1.5:int", "SP1.5:uint=-1"});
  EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
  EXPECT_NE(run.out.find("bad value '-1' for type uint: expected an integer 0..4294967295"),
            std::string::npos)
      << run.out;
  run = RunPoll(dir, {"--format", "json", "1:5", "SP1.5:uint=40000", "SP1.5:uint", "SP1.5:int"});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  std::vector<Json> a = JsonLines(run.out);
  ASSERT_EQ(a.size(), 3u) << run.out;
  EXPECT_EQ(a[0]["op"], "write");
  EXPECT_EQ(a[0]["status"], "ok");
  EXPECT_EQ(a[1]["type"], "uint");
  EXPECT_EQ(a[1]["value"], 40000);
  EXPECT_EQ(a[2]["value"], 40000 - 65536);
}

TEST(TypedNumbers, ARangeReadsEachPointOfIt) {
  ScratchDir dir;
  ToolRun run = RunPoll(dir, {"--format", "json", "1:5", "SP1.0-SP1.2"});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  std::vector<Json> a = JsonLines(run.out);
  ASSERT_EQ(a.size(), 3u) << run.out;
  const Json expected[] = {21.5, 20.0, "06:30"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(a[i]["point"], "SP1." + std::to_string(i)) << a[i].dump();
    EXPECT_EQ(a[i]["value"], expected[i]) << a[i].dump();
  }
}

TEST(TypedNumbers, NumbersInCsv) {
  ScratchDir dir;
  ToolRun run = RunPoll(dir, {"--format", "csv", "1:5", "SP1.0", "SP1.0:text"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 3u) << run.out;
  EXPECT_NE(lines[1].find(",read,1:5,SP1.0,number,21.5,ok,0,0,success,"), std::string::npos)
      << lines[1];
  EXPECT_NE(lines[2].find(",read,1:5,SP1.0,text,21.50,ok,0,0,success,"), std::string::npos)
      << lines[2];
}

TEST(CsvWide, ColumnNamesAreIdentifiers) {
  struct {
    const char* text;
    const char* name;
  } cases[] = {
      {"1:5 SP1.0", "u1_5_SP1_0"},
      {"1:5g [4]01.0", "u1_5g_i4_01_0"},
      {"1:5 12/0.3", "u1_5_12_0_3"},
      {"1:5 SP1.0 text:16", "u1_5_SP1_0_text_16"},
      {"255:127 UNIT1.0", "u255_127_UNIT1_0"},
  };
  for (const auto& c : cases) EXPECT_EQ(poll::ColumnName(c.text), c.name) << c.text;
}

TEST(CsvWide, OneRowForTheReadsOfAOneShotRun) {
  ScratchDir dir;
  // A write goes beside the table; two columns of the same point carry their
  // types; a point that fails leaves its cell empty.
  ToolRun run = RunPoll(dir, {"--format", "csv-wide", "1:5", "SP1.1:real=19.5", "SP1.0",
                              "SP1.0:text", "TX1.0", "AL1.0", "SP9.0", "2:7g", "SP1.0"});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 2u) << run.out;
  EXPECT_EQ(lines[0],
            "time,u1_5_SP1_0_number,u1_5_SP1_0_text,u1_5_TX1_0,u1_5_AL1_0,u1_5_SP9_0,u2_7g_SP1_0");
  EXPECT_TRUE(std::regex_match(
      lines[1],
      std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z,21\.5,21\.50,Boiler room,1,,7\.0)")))
      << lines[1];
  // Beside it, on standard error: the write and the failed read.
  EXPECT_NE(run.err.find(" write 1:5 SP1.1 real := 19.5 ok"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(" read 1:5 SP9.0 number failed result "), std::string::npos) << run.err;
}

TEST(CsvWide, MinutesAsNumbersOnRequest) {
  ScratchDir dir;
  // SP1.2 holds 06:30; SP1.0 fixed point stays as it is.
  for (const bool minutes : {false, true}) {
    std::vector<std::string> args = {"--format", "csv-wide", "1:5", "SP1.2", "SP1.0"};
    if (minutes) args.insert(args.begin(), "--minutes-as-numbers");
    ToolRun run = RunPoll(dir, args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines[0], "time,u1_5_SP1_2,u1_5_SP1_0");
    EXPECT_EQ(lines[1].substr(lines[1].find(',')), minutes ? ",390,21.5" : ",06:30,21.5");
  }
  ToolRun run = RunPoll(dir, {"--format", "json", "--minutes-as-numbers", "1:5", "SP1.2"});
  const std::vector<Json> a = JsonLines(run.out);
  ASSERT_EQ(a.size(), 1u) << run.out;
  EXPECT_EQ(a[0]["value"], 390);
}

TEST(CsvWide, OneRowPerRefreshOfAWatch) {
  ScratchDir dir;
  // Unit 3:17 ramps SP1.1 by one degree a second of host time.
  ToolRun run = RunPoll(dir,
                        {"--format", "csv-wide", "--watch", "1000", "--count", "4", "3:17",
                         "SP1.1:real", "1:5", "SP1.0", "TX1.0"},
                        "", true);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 5u) << run.out;
  EXPECT_EQ(lines[0], "time,refresh,u3_17_SP1_1,u1_5_SP1_0,u1_5_TX1_0");
  // A cell stays empty until its point has a value.
  const std::regex row(
      R"((\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z),(\d+),([0-9.]*),(21\.5)?,(Boiler room)?)");
  std::vector<double> ramp;
  std::string lastTime;
  for (size_t i = 1; i < lines.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, row)) << lines[i];
    EXPECT_EQ(m[2], std::to_string(i));
    EXPECT_GT(m[1].str(), lastTime);
    lastTime = m[1];
    if (!m[3].str().empty()) ramp.push_back(std::stod(m[3]));
  }
  EXPECT_TRUE(std::regex_match(lines.back(), std::regex(".*,[0-9.]+,21\\.5,Boiler room")))
      << lines.back();
  // The ramp shows in the column: the values rise (the driver's cache
  // answers between its re-reads, so a value can repeat).
  ASSERT_GE(ramp.size(), 3u) << run.out;
  for (size_t i = 1; i < ramp.size(); ++i) EXPECT_GE(ramp[i], ramp[i - 1]) << run.out;
  EXPECT_GT(ramp.back(), ramp.front()) << run.out;
  // The statistics go to standard error, so the table stays a table.
  EXPECT_NE(run.err.find(" stats ok"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace polltest
