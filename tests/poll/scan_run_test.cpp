// The bus scan and a unit given alone, against the in-process simulator with
// the example line (units 1:1 and 1:2g).
#include <korvane_decode/pcap.h>

#include <fstream>
#include <map>

#include "poll_fixture.h"

namespace polltest {
namespace {

ToolRun RunExample(std::vector<std::string> args) {
  args.insert(args.begin(), {"--speed", "0", "--db", SampleDatabase()});
  return RunTool(PollPath(), args);
}

TEST(ScanRun, EveryEntryIsAskedEachVariantAsGiven) {
  ToolRun run = RunExample({"--format", "json", "--scan", "1:1-1:4,1:2g"});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  std::vector<Json> a = JsonLines(run.out);
  ASSERT_EQ(a.size(), 5u) << run.out << run.err;
  struct {
    const char* unit;
    const char* status;
    int result;
    const char* name;
    const char* version;
  } expected[] = {
      {"1:1", "present", 0, "KV-HC 200", "2.59"},
      {"1:2", "absent", 23, nullptr, nullptr},  // the unit there is 1:2g
      {"1:3", "absent", 23, nullptr, nullptr},
      {"1:4", "absent", 23, nullptr, nullptr},
      {"1:2g", "present", 0, "KV-AH 100", "1.41"},
  };
  for (size_t i = 0; i < 5; ++i) {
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
      // Two probe reads of the default 300 ms of host time, no more.
      EXPECT_EQ(a[i]["ms"], 600);
      EXPECT_EQ(a[i]["error"], "no reply to 2 unit-block reads of 0.3 s each");
    }
  }
}

// Milliseconds of the day of a record's UTC time stamp.
int64_t MsOfDay(const Json& record) {
  const std::string t = record.value("time", "");
  if (t.size() < 23) return -1;
  return ((std::stoll(t.substr(11, 2)) * 60 + std::stoll(t.substr(14, 2))) * 60 +
          std::stoll(t.substr(17, 2))) *
             1000 +
         std::stoll(t.substr(20, 3));
}

// The probe's reads on the line: the unit-block reads the capture holds,
// by destination, with the host time of the first and the last.
struct ProbeReads {
  std::map<std::string, int> byUnit;
  uint32_t firstMs = 0;
  uint32_t lastMs = 0;
};
ProbeReads UnitBlockReads(const std::string& capture) {
  std::ifstream file(capture, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
  std::string error;
  const auto frames = korvane_decode::ReadPcap(bytes, &error);
  EXPECT_TRUE(frames) << capture << ": " << error;
  ProbeReads reads;
  if (!frames) return reads;
  for (const auto& captured : *frames) {
    const korvane_decode::Frame f = korvane_decode::DecodeFrame(captured.raw);
    if (!f.IsPacket() || f.command != korvane_decode::command::kReadUnitBlock ||
        captured.capture.direction != korvane_decode::Direction::Out) {
      continue;
    }
    const uint32_t ms = captured.capture.clockMs.value_or(0);
    if (reads.byUnit.empty()) reads.firstMs = ms;
    reads.lastMs = ms;
    ++reads.byUnit[korvane_decode::ToString(f.destination)];
  }
  return reads;
}

TEST(ScanRun, ThirtyTwoSilentAddressesTakeUnderThirtySecondsOfHostTime) {
  ScratchDir dir;
  const std::string capture = dir.path() + "/scan.pcap";
  ToolRun run = RunExample({"--format", "json", "--pcap", capture, "--scan", "3:1-3:32"});
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  std::vector<Json> a = JsonLines(run.out);
  ASSERT_EQ(a.size(), 32u) << run.out << run.err;
  int64_t total = 0;
  for (const Json& r : a) {
    EXPECT_EQ(r["status"], "absent") << r.dump();
    total += r.value("ms", 0);
  }
  EXPECT_EQ(total, 32 * 600);
  // From the end of the first address's probe to the end of the last's.
  EXPECT_EQ(MsOfDay(a.back()) - MsOfDay(a.front()), 31 * 600);
  // On the line: two unit-block reads for each address, none from the
  // driver's resends, all within 32 x 600 ms of host time.
  const ProbeReads reads = UnitBlockReads(capture);
  ASSERT_EQ(reads.byUnit.size(), 32u);
  for (const auto& [unit, count] : reads.byUnit) EXPECT_EQ(count, 2) << unit;
  EXPECT_LT(reads.lastMs - reads.firstMs, 32u * 600u);
}

TEST(ScanRun, NoUnitAnsweringExitsOneAndTheTimeOutIsTheOneGiven) {
  ToolRun run = RunExample({"--format", "csv", "--scan-timeout", "0.5", "--scan", "3:1-3:2"});
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_EQ(run.out, "time,op,unit,point,type,value,status,result,hostResult,meaning,ms,detail\n" +
                         run.out.substr(run.out.find('\n') + 1));
  EXPECT_NE(run.out.find(",scan,3:1,,,,absent,23,0,"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(",1000,no reply to 2 unit-block reads of 0.5 s each\n"), std::string::npos)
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
