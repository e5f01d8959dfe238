// The bus scan and a unit given alone, against the in-process simulator with
// the example line (units 1:1 and 1:2g).
#include "poll_fixture.h"

namespace polltest {
namespace {

ToolRun RunExample(std::vector<std::string> args) {
  args.insert(args.begin(), {"--speed", "0", "--db", SampleDatabase()});
  return RunTool(PollPath(), args);
}

TEST(ScanRun, PresentUnitsShowNameAndVersionAbsentOnesAre23) {
  ToolRun run = RunExample({"--format", "json", "--scan", "1:2g,1:1-1:3"});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  std::vector<Json> a = JsonLines(run.out);
  ASSERT_EQ(a.size(), 3u) << run.out << run.err;
  struct {
    const char* unit;
    const char* status;
    int result;
    const char* name;
    const char* version;
  } expected[] = {
      {"1:2g", "present", 0, "KV-AH 100", "1.41"},
      {"1:1", "present", 0, "KV-HC 200", "2.59"},
      {"1:3", "absent", 23, nullptr, nullptr},  // 1:2 was given with its g mark
  };
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(a[i].dump());
    EXPECT_EQ(a[i]["op"], "scan");
    EXPECT_EQ(a[i]["unit"], expected[i].unit);
    EXPECT_EQ(a[i]["status"], expected[i].status);
    EXPECT_EQ(a[i]["result"], expected[i].result);
    if (expected[i].name) {
      EXPECT_EQ(a[i]["name"], expected[i].name);
      EXPECT_EQ(a[i]["version"], expected[i].version);
      EXPECT_FALSE(a[i].contains("error"));
    } else {
      EXPECT_FALSE(a[i].contains("name"));
    }
  }
  // The absent unit was withdrawn after the default 2 s of host time.
  EXPECT_EQ(a[2]["ms"], 2000);
  EXPECT_EQ(a[2]["error"], "no answer within 2 s: withdrawn with CancelDCB");
}

TEST(ScanRun, NoUnitAnsweringExitsOneAndTheTimeOutIsTheOneGiven) {
  ToolRun run = RunExample({"--format", "csv", "--scan-timeout", "0.5", "--scan", "3:1-3:2"});
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_EQ(run.out, "time,op,unit,point,type,value,status,result,hostResult,meaning,ms,detail\n" +
                         run.out.substr(run.out.find('\n') + 1));
  EXPECT_NE(run.out.find(",scan,3:1,,,,absent,23,0,"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(",500,no answer within 0.5 s: withdrawn with CancelDCB\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find(",scan,3:2,,,,absent,23,"), std::string::npos) << run.out;
}

TEST(ScanRun, ForcedOffLineIsAbsentAtOnce) {
  ToolRun run = RunExample({"--set", "ForceOffLine=1:1", "--scan", "1:1"});
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_NE(run.out.find(" scan 1:1 absent result 23 ("), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("withdrawn"), std::string::npos) << run.out;
}

TEST(ScanRun, TextLineNamesTheUnit) {
  ToolRun run = RunExample({"--scan", "1:1"});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find(" scan 1:1 present \"KV-HC 200\" version 2.59 "), std::string::npos)
      << run.out;
}

TEST(ScanRun, UnitWithoutPointsPrintsItsStatus) {
  ToolRun run = RunExample({"--format", "json", "1:1", "1:7"});
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  std::vector<Json> a = JsonLines(run.out);
  ASSERT_EQ(a.size(), 2u) << run.out;
  // 1:7 is not on the line: its InitUnit fails; 1:1 answers a StatusUnit.
  EXPECT_EQ(a[0]["op"], "unit");
  EXPECT_EQ(a[0]["unit"], "1:7");
  EXPECT_EQ(a[0]["result"], 23);
  EXPECT_EQ(a[1]["op"], "status");
  EXPECT_EQ(a[1]["unit"], "1:1");
  EXPECT_EQ(a[1]["status"], "ok");
  EXPECT_EQ(a[1]["responding"], 1);
}

}  // namespace
}  // namespace polltest
