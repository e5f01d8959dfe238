// The watch mode on a pipe (watch_screen_test.cpp: on a terminal), and the debug output
// beside the data output.
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

#include "poll_fixture.h"

namespace polltest {
namespace {

std::vector<std::string> WatchArgs(const ScratchDir& dir, const std::vector<std::string>& more) {
  std::vector<std::string> args = {"--speed",        "0",      "--db",
                                   SampleDatabase(), "--port", "sim:" + SimulatorConfig(dir, true)};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(Watch, PlainLinesWithoutATerminal) {
  ScratchDir dir;
  ToolRun run = RunTool(PollPath(), WatchArgs(dir, {"--format", "json", "--watch", "1000",
                                                    "--count", "5", "3:17", "SP1.1:real"}));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out.find("\x1b["), std::string::npos);
  std::vector<Json> a = JsonLines(run.out);
  std::vector<Json> reads = WithOp(a, "read");
  ASSERT_GE(reads.size(), 3u) << run.out;
  bool changed = false;
  for (const auto& r : reads) {
    EXPECT_EQ(r["status"], "ok");
    EXPECT_GE(r["refresh"].get<int>(), 1);
    EXPECT_LE(r["refresh"].get<int>(), 5);
    changed = changed || r.value("changed", false);
  }
  EXPECT_TRUE(changed) << run.out;
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a.back()["op"], "stats");
}

TEST(Trace, DebugTextsWithTimeDirectionAndBytes) {
  ScratchDir dir;
  ToolRun run = RunPoll(dir, {"--trace", "0", "1:5", "SP1.0:real"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // The data output holds the result only.
  EXPECT_EQ(run.out.find("request to"), std::string::npos);
  EXPECT_NE(run.out.find("= 21.5 ok"), std::string::npos);
  // The first packet takes the unit into use: the unit-block read of 1:5
  // from the driver's own address 0:10, sequence 17.
  const std::regex first(
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z out Driver request to: 001:005 \| )"
      R"(10 1F 02 11 0D 41 00 85 80 0A 00 00 01 72 80 FF FF FF 5C 10 17 \| )"
      R"(read unit block 0:10 -> 1:5\* seq 17 var 41 ref 0 mode 1 cmd 72 \(read, unit block\) )"
      R"(cont 80 255/255\.255)");
  std::istringstream lines(run.err);
  std::string line;
  std::getline(lines, line);
  EXPECT_TRUE(std::regex_match(line, first)) << run.err;
  EXPECT_NE(run.err.find(" in Packet from korvane: 001:005 | 10 1F 02 "), std::string::npos);
}

TEST(Trace, IntoAFileAsJsonAndFilteredByMode) {
  ScratchDir dir;
  std::string file = dir.path() + "/trace.log";
  // Mode 1 carries write requests only.
  ToolRun run = RunPoll(dir, {"--format", "json", "--trace", "1", "--trace-file", file, "1:5",
                              "SP1.0:real=20.5", "SP1.1:real"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  std::vector<Json> t = JsonLines(text.str());
  ASSERT_EQ(t.size(), 1u) << text.str();
  EXPECT_EQ(t[0]["direction"], "out");
  EXPECT_EQ(t[0]["text"], "Write request to: 001:005");
  // A write of parameter 1.0.0: command 0x8B, index 1, group 0, sub-index 0.
  EXPECT_NE(t[0]["data"].get<std::string>().find(" 8B 80 01 00 00 "), std::string::npos)
      << t[0].dump();
}

TEST(Trace, LogSwitchedOnForTheRun) {
  ScratchDir dir;
  // The driver appends its trace log in the working directory.
  std::remove("KorVane.LOG");
  ToolRun off = RunPoll(dir, {"1:5", "SP1.0:real"});
  EXPECT_EQ(off.exitCode, 0);
  EXPECT_FALSE(std::ifstream("KorVane.LOG").good());
  ToolRun on = RunPoll(dir, {"--log", "1:5", "SP1.0:real"});
  EXPECT_EQ(on.exitCode, 0) << on.err;
  std::ifstream log("KorVane.LOG");
  std::stringstream text;
  text << log.rdbuf();
  EXPECT_NE(text.str().find(" -> OpenChannel"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find(" <- CloseChannel"), std::string::npos) << text.str();
  std::remove("KorVane.LOG");
}

}  // namespace
}  // namespace polltest
