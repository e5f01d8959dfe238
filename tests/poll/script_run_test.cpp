// Script mode against the real driver and the in-process simulator, in
// virtual time: every command and its JSON answer, in the order of the
// commands.
#include <fstream>
#include <regex>

#include "poll_fixture.h"

namespace polltest {
namespace {

const char* const kEveryCommand = R"(# every command of the script language
open
unit 1:5
read 1:5 SP1.0 real s
read 1:5 SP1.1 real s &
read 1:5 TX1.0 text:20 s &
sync
write 1:5 SP1.0 real 22.25
read 1:5 SP1.0 text
read 1:5 [1]01.2 int
read 1:5 1/0.5 long
read 1:5 AL1.0 digital
read 1:5 AL1.3 text
read 1:5 AL1.4 text
status 1:5
point 1:5 SP1.3
point 1:5 [4]02.0
stats
wait 500
read 1:5 AB1.0 real &
flush
stopunit 1:5
read 1:5 SP1.0 real
stats reset
stats
close
)";

TEST(ScriptRun, EveryCommandAndItsAnswer) {
  ScratchDir dir;
  ToolRun run = RunPoll(dir, {"--script", "-", "--keep-going"}, kEveryCommand);
  std::vector<Json> a = JsonLines(run.out);
  ASSERT_EQ(a.size(), 25u) << run.out << run.err;
  // The failed read after stopunit decides the exit status.
  EXPECT_EQ(run.exitCode, 1) << run.err;

  const std::regex utc(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
  const char* ops[] = {"open",  "unit",  "read",  "read", "read", "sync",  "write",
                       "read",  "read",  "read",  "read", "read", "read",  "status",
                       "point", "point", "stats", "wait", "read", "flush", "stopunit",
                       "read",  "stats", "stats", "close"};
  for (size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(a[i].dump());
    EXPECT_EQ(a[i]["op"], ops[i]);
    // Answers come in command order, each naming its script line.
    EXPECT_EQ(a[i]["line"], i + 2);
    EXPECT_TRUE(a[i].contains("result"));
    EXPECT_TRUE(a[i].contains("hostResult"));
    EXPECT_TRUE(std::regex_match(a[i].value("time", ""), utc));
  }
  EXPECT_EQ(a[0]["status"], "ok");
  EXPECT_NE(a[0]["driver"].get<std::string>().find("Korvane"), std::string::npos);
  EXPECT_EQ(a[1]["entry"], 0);
  EXPECT_EQ(a[1]["responding"], 1);

  struct {
    size_t at;
    Json value;
  } reads[] = {
      {2, 21.5},  // fixed point 21.50
      {3, 20.0},  // sent with '&', answered before sync
      {4, "Boiler room"},
      {7, "22.25"},  // 22.25 written as fixed point keeps 8 steps of 3.13 hundredths
      {8, 390},      // minutes 06:30 as a 16-bit count
      {9, 300},      // integer encoding read as 32 bits
      {10, 1},       // on
      {11, "2024-04-30"},
      {12, "08:15"},
  };
  for (const auto& r : reads) {
    SCOPED_TRACE(a[r.at].dump());
    EXPECT_EQ(a[r.at]["status"], "ok");
    EXPECT_EQ(a[r.at]["result"], 0);
    EXPECT_EQ(a[r.at]["hostResult"], 0);
    EXPECT_EQ(a[r.at]["value"], r.value);
    EXPECT_GE(a[r.at]["ms"].get<int>(), 0);
  }
  EXPECT_EQ(a[2]["point"], "SP1.0");
  EXPECT_EQ(a[2]["flags"], "s");
  EXPECT_EQ(a[8]["point"], "SP1.2");  // [1]01.2 shown with the index's prefix
  EXPECT_EQ(a[9]["point"], "SP1.5");
  EXPECT_EQ(a[5]["completed"], 2);
  EXPECT_EQ(a[6]["status"], "ok");
  EXPECT_EQ(a[6]["written"], "22.25");
  EXPECT_EQ(a[13]["status"], "ok");
  EXPECT_EQ(a[13]["responding"], 1);
  // Command 13 answers with the driver's own point texts.
  EXPECT_EQ(a[14]["text"], "001:005 SP1.3");
  EXPECT_EQ(a[15]["text"], "001:005 ??02.0");

  const Json& stats = a[16]["statistics"];
  ASSERT_EQ(stats.size(), 20u);
  EXPECT_EQ(stats[0]["name"], "DCB Requests");
  EXPECT_GT(stats[0]["value"].get<int>(), 10);
  EXPECT_EQ(stats[15]["name"], "Alarm Events");
  EXPECT_EQ(stats[19]["name"], "n/a");
  EXPECT_EQ(a[17]["ms"], 500);

  // A read waiting in the driver is given back by flush, not completed.
  EXPECT_EQ(a[18]["status"], "released");
  EXPECT_EQ(a[18]["hostResult"], 8194);
  EXPECT_FALSE(a[18].contains("value"));
  EXPECT_EQ(a[19]["released"], 1);
  EXPECT_EQ(a[20]["status"], "ok");
  // After stopunit the unit is no longer in use.
  EXPECT_EQ(a[21]["status"], "failed");
  EXPECT_EQ(a[21]["result"], 22);
  EXPECT_EQ(a[21]["hostResult"], 8200);
  EXPECT_NE(a[21]["meaning"].get<std::string>().find("bad unit"), std::string::npos);
  // stats reset answers the counters before the reset; nothing has entered
  // the cache since.
  EXPECT_EQ(a[22]["statistics"][0]["value"], stats[0]["value"].get<int>() + 1);
  EXPECT_EQ(a[23]["statistics"][0]["value"], 0);
  EXPECT_EQ(a[24]["status"], "ok");
}

TEST(ScriptRun, GMarkedUnitAndTextOutput) {
  ScratchDir dir;
  ToolRun run = RunPoll(dir, {"--script", "-", "--format", "text"},
                        "open\nunit 2:7g\nread 2:7g SP1.0 real\nclose\n");
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find(" unit 2:7g ok "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(" read 2:7g SP1.0 real = 7.0 ok "), std::string::npos) << run.out;
}

TEST(ScriptRun, LinesThatCannotBeCarriedOut) {
  ScratchDir dir;
  ToolRun run = RunPoll(dir, {"--script", "-", "--keep-going"},
                        "read 1:5 SP1.0 real\n"  // before open
                        "open\n"
                        "open\n"                 // a channel is open
                        "read 1:5 SP1.0 real\n"  // before unit
                        "frobnicate\n"
                        "read 1:5 ZZ1.0 real\n"
                        "\n# fine\n"
                        "close\n");
  std::vector<Json> a = JsonLines(run.out);
  ASSERT_EQ(a.size(), 7u) << run.out;
  EXPECT_EQ(run.exitCode, 2);
  struct {
    int line;
    const char* op;
    const char* status;
    const char* words;
  } expected[] = {
      {1, "read", "error", "no channel is open"},
      {2, "open", "ok", ""},
      {3, "open", "error", "a channel is open"},
      {4, "read", "error", "'unit 1:5' first"},
      {5, "error", "error", "unknown command 'frobnicate'"},
      {6, "error", "error", "no index has the prefix 'ZZ'"},
      {9, "close", "ok", ""},
  };
  for (size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(a[i].dump());
    EXPECT_EQ(a[i]["line"], expected[i].line);
    EXPECT_EQ(a[i]["op"], expected[i].op);
    EXPECT_EQ(a[i]["status"], expected[i].status);
    if (*expected[i].words) {
      EXPECT_NE(a[i].value("error", "").find(expected[i].words), std::string::npos);
      EXPECT_TRUE(a[i]["result"].is_null());
    }
  }
}

// A script file is parsed whole before it runs: every line that does not
// parse is answered with its line number, and nothing goes to the port.
TEST(ScriptRun, AFileWithErrorsIsRefusedWholeAndNothingIsSent) {
  ScratchDir dir;
  const std::string script = dir.Write("bad.script",
                                       "open\n"
                                       "unit 1:5\n"
                                       "read 1:5 SP1.0 reel\n"
                                       "# fine\n"
                                       "frobnicate\n"
                                       "close\n");
  const std::string capture = dir.path() + "/bad.pcap";
  ToolRun run = RunPoll(dir, {"--script", script, "--pcap", capture});
  EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
  std::vector<Json> a = JsonLines(run.out);
  ASSERT_EQ(a.size(), 2u) << run.out;
  EXPECT_EQ(a[0]["line"], 3);
  EXPECT_NE(a[0].value("error", "").find("bad value type 'reel'"), std::string::npos) << a[0];
  EXPECT_EQ(a[1]["line"], 5);
  EXPECT_NE(a[1].value("error", "").find("unknown command 'frobnicate'"), std::string::npos)
      << a[1];
  for (const Json& r : a) EXPECT_EQ(r["status"], "error");
  // No channel was opened: the capture holds no frame.
  std::ifstream file(capture, std::ios::binary | std::ios::ate);
  EXPECT_EQ(file.tellg(), 24) << "only the pcap file header";
}

// A line that fails stops the script, unless --keep-going.
TEST(ScriptRun, AFailedLineStopsTheScriptUnlessKeepGoing) {
  const std::string script = "open\nunit 1:9\nunit 1:5\nclose\n";  // 1:9 is not on the line
  struct {
    std::vector<std::string> args;
    std::vector<std::string> ops;
  } cases[] = {
      {{"--script", "-"}, {"open", "unit", "stop"}},
      {{"--script", "-", "--keep-going"}, {"open", "unit", "unit", "close"}},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    ToolRun run = RunPoll(dir, c.args, script);
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    std::vector<Json> a = JsonLines(run.out);
    ASSERT_EQ(a.size(), c.ops.size()) << run.out;
    for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i]["op"], c.ops[i]) << a[i];
    EXPECT_EQ(a[1]["result"], 23);
    if (c.ops.back() == "stop") {
      EXPECT_EQ(a[2]["line"], 2);
      EXPECT_EQ(a[2]["error"],
                "line 2 did not succeed: the script stops there (--keep-going "
                "goes on)");
    } else {
      EXPECT_EQ(a[2]["status"], "ok");
    }
  }
}

TEST(ScriptRun, HostTimeOutWithdrawsTheRequest) {
  ScratchDir dir;
  // 9:9 is on no bus: the host gives up after two seconds, long before the
  // driver's own resends run out.
  ToolRun run = RunPoll(dir, {"--script", "-", "--timeout", "2"}, "open\nunit 9:9\nclose\n");
  std::vector<Json> a = JsonLines(run.out);
  ASSERT_EQ(a.size(), 3u) << run.out;
  EXPECT_EQ(run.exitCode, 4);
  EXPECT_EQ(a[1]["status"], "timeout");
  EXPECT_EQ(a[1]["ms"], 2000);
  EXPECT_EQ(a[1]["result"], 0);  // it was still waiting: CancelDCB took it out
  EXPECT_NE(a[1]["error"].get<std::string>().find("withdrawn with CancelDCB"), std::string::npos);
}

TEST(ScriptRun, UnitThatDoesNotAnswer) {
  ScratchDir dir;
  ToolRun run = RunPoll(dir, {"--script", "-"}, "open\nunit 9:9\nclose\n");
  std::vector<Json> a = JsonLines(run.out);
  ASSERT_EQ(a.size(), 3u) << run.out;
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(a[1]["status"], "failed");
  EXPECT_EQ(a[1]["hostResult"], 8200);
  EXPECT_NE(a[1]["result"], 0);
  // The driver resends twice at 5-second intervals before it gives up.
  EXPECT_GE(a[1]["ms"].get<int>(), 15000);
}

TEST(ScriptRun, AlarmEventsAsRecords) {
  ScratchDir dir;
  ToolRun run = RunPoll(dir, {"--script", "-", "--alarms"},
                        "open\nunit 3:17\nread 3:17 SP1.1 real\nwait 5000\nstats\nclose\n", true);
  std::vector<Json> a = JsonLines(run.out);
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  std::vector<Json> alarms = WithOp(a, "alarm");
  ASSERT_FALSE(alarms.empty()) << run.out;
  // Each names the unit as everything else does, the point of the event and
  // the value it carries: the ramp's, within its range, not header bytes.
  for (const auto& alarm : alarms) {
    SCOPED_TRACE(alarm.dump());
    EXPECT_EQ(alarm["unit"], "3:17");
    EXPECT_EQ(alarm["point"], "SP1.1");
    EXPECT_EQ(alarm["kind"], "value change");
    EXPECT_FALSE(alarm.contains("data"));
    ASSERT_TRUE(alarm.contains("value"));
    const double value = std::stod(alarm["value"].get<std::string>());
    EXPECT_GE(value, 15.0);
    EXPECT_LE(value, 25.0);
  }
  std::vector<Json> stats = WithOp(a, "stats");
  ASSERT_EQ(stats.size(), 1u);
  EXPECT_EQ(stats[0]["statistics"][15]["value"].get<size_t>(), alarms.size());
}

}  // namespace
}  // namespace polltest
