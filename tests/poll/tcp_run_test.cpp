// korvane-poll against korvane-sim over a loopback TCP connection, on the
// host's real clock; and the end of a run by SIGINT and SIGTERM.
#include <signal.h>

#include "poll_fixture.h"

namespace polltest {
namespace {

#ifdef KORVANE_SIM_PATH

// A korvane-sim listening on a free loopback port.
class SimProcess {
 public:
  explicit SimProcess(const std::string& config)
      : process_(KORVANE_SIM_PATH, {"--config", config, "--db", SampleDatabase(), "--listen",
                                    "127.0.0.1:0", "--no-stdin"}) {
    std::string seen;
    if (process_.WaitForLine("listening on 127.0.0.1:", &seen)) {
      size_t at = seen.find("listening on 127.0.0.1:") + 23;
      port_ = "tcp:127.0.0.1:" + seen.substr(at, seen.find_first_not_of("0123456789", at) - at);
    }
  }
  const std::string& port() const { return port_; }

 private:
  Background process_;
  std::string port_;
};

TEST(OverTcp, ScriptAgainstTheSimulatorProgram) {
  ScratchDir dir;
  SimProcess sim(SimulatorConfig(dir));
  ASSERT_FALSE(sim.port().empty());
  ToolRun run =
      RunTool(PollPath(), {"--db", SampleDatabase(), "--port", sim.port(), "--script", "-"},
              "open\n"
              "unit 1:5\n"
              "read 1:5 SP1.0 real s &\n"
              "read 1:5 TX1.0 text s &\n"
              "read 1:5 AL1.4 text s &\n"
              "sync\n"
              "write 1:5 SP1.1 real 19.5\n"
              "read 1:5 SP1.1 real\n"
              "point 1:5 AB1.0\n"
              "status 1:5\n"
              "stats\n"
              "close\n");
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  std::vector<Json> a = JsonLines(run.out);
  ASSERT_EQ(a.size(), 12u) << run.out;
  EXPECT_EQ(a[0]["port"], sim.port());
  EXPECT_EQ(a[1]["status"], "ok");
  EXPECT_EQ(a[2]["value"], 21.5);
  EXPECT_EQ(a[3]["value"], "Boiler room");
  EXPECT_EQ(a[4]["value"], "08:15");
  EXPECT_EQ(a[5]["completed"], 3);
  EXPECT_EQ(a[6]["status"], "ok");
  EXPECT_EQ(a[7]["value"], 19.5);
  EXPECT_EQ(a[8]["text"], "001:005 AB1.0");
  EXPECT_EQ(a[9]["responding"], 1);
  // Everything went over the bus: requests sent and scan lists read.
  EXPECT_GT(a[10]["statistics"][6]["value"].get<int>(), 0);
  EXPECT_GT(a[10]["statistics"][14]["value"].get<int>(), 0);
}

TEST(OverTcp, OneShotAndAHostTimeOut) {
  ScratchDir dir;
  SimProcess sim(SimulatorConfig(dir));
  ASSERT_FALSE(sim.port().empty());
  ToolRun ok = RunTool(PollPath(), {"--db", SampleDatabase(), "--port", sim.port(), "1:5",
                                    "SP1.2:int", "AB1.0:real"});
  EXPECT_EQ(ok.exitCode, 0) << ok.out << ok.err;
  EXPECT_NE(ok.out.find("read 1:5 SP1.2 int = 390 ok"), std::string::npos) << ok.out;
  EXPECT_NE(ok.out.find("read 1:5 AB1.0 real = 18.25 ok"), std::string::npos) << ok.out;
  ToolRun late = RunTool(PollPath(), {"--db", SampleDatabase(), "--port", sim.port(), "--timeout",
                                      "1", "9:9", "SP1.0"});
  EXPECT_EQ(late.exitCode, 4) << late.out << late.err;
  EXPECT_NE(late.out.find("unit 9:9 timeout"), std::string::npos) << late.out;
}

TEST(OverTcp, ASecondChannelAfterACloseTalksToTheSimulator) {
  // The simulator serves one connection at a time: the second channel is
  // answered only when the close has ended the first one's connection.
  ScratchDir dir;
  SimProcess sim(SimulatorConfig(dir));
  ASSERT_FALSE(sim.port().empty());
  ToolRun run =
      RunTool(PollPath(),
              {"--db", SampleDatabase(), "--port", sim.port(), "--timeout", "10", "--script", "-"},
              "open\nunit 1:5\nclose\nopen\nunit 1:5\nread 1:5 SP1.0 real\nclose\n");
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  std::vector<Json> units = WithOp(JsonLines(run.out), "unit");
  ASSERT_EQ(units.size(), 2u) << run.out;
  EXPECT_EQ(units[0]["status"], "ok");
  EXPECT_EQ(units[1]["status"], "ok") << run.out;
  std::vector<Json> reads = WithOp(JsonLines(run.out), "read");
  ASSERT_EQ(reads.size(), 1u) << run.out;
  EXPECT_EQ(reads[0]["value"], 21.5);
}

TEST(OverTcp, QuietLeavesOutTheHostsMessages) {
  ScratchDir dir;
  SimProcess sim(SimulatorConfig(dir));
  ASSERT_FALSE(sim.port().empty());
  for (const bool quiet : {false, true}) {
    std::vector<std::string> args = {"--db",     SampleDatabase(), "--port", sim.port(),
                                     "--format", "json",           "1:5",    "SP1.0:real"};
    if (quiet) args.insert(args.begin(), "--quiet");
    ToolRun run = RunTool(PollPath(), args);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::vector<Json> reads = WithOp(JsonLines(run.out), "read");
    ASSERT_EQ(reads.size(), 1u) << run.out;
    EXPECT_EQ(reads[0]["value"], 21.5);
    if (quiet) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_EQ(run.err, "korvane-poll: host: " + sim.port().substr(0) + ": connected\n");
    }
  }
}

TEST(OverTcp, AReadDuringAnOutageSaysThatTheLineIsDown) {
  ScratchDir dir;
  auto sim = std::make_unique<SimProcess>(SimulatorConfig(dir));
  ASSERT_FALSE(sim->port().empty());
  const std::string port = sim->port();
  const std::string script =
      dir.Write("outage.txt", "open\nunit 1:5\nwait 1000\nread 1:5 SP1.0 real\nclose\n");
  Background poll(PollPath(), {"--db", SampleDatabase(), "--port", port, "--script", script});
  ASSERT_TRUE(poll.WaitForLine("\"op\":\"unit\""));
  sim.reset();  // the simulator ends, and with it the connection
  std::string seen;
  ASSERT_TRUE(poll.WaitForLine("\"op\":\"read\"", &seen)) << seen;
  const std::vector<Json> reads = WithOp(JsonLines(seen.substr(0, seen.rfind('\n') + 1)), "read");
  ASSERT_EQ(reads.size(), 1u) << seen;
  EXPECT_EQ(reads[0]["status"], "failed");
  EXPECT_EQ(reads[0]["result"], 20);
  const std::string meaning = reads[0].value("meaning", "");
  EXPECT_EQ(
      meaning.rfind(
          "the port took fewer bytes than a frame holds; port " + port + " not connected (", 0),
      0u)
      << meaning;
}

// The driver answers reads from its cache while the line is down; the
// watch shows such a value stale, with why, and its age since it last came
// from the bus, never ok.
TEST(OverTcp, AWatchedValueTurnsStaleWhenTheLineGoesDown) {
  ScratchDir dir;
  auto sim = std::make_unique<SimProcess>(SimulatorConfig(dir));
  ASSERT_FALSE(sim->port().empty());
  const std::string port = sim->port();
  Background poll(PollPath(), {"--db", SampleDatabase(), "--port", port, "--format", "json",
                               "--watch", "300", "--count", "40", "1:5", "SP1.0:real", "TX1.0"});
  ASSERT_TRUE(poll.WaitForLine("\"point\":\"TX1.0\""));
  sim.reset();  // the simulator ends, and with it the connection
  std::string seen;
  ASSERT_TRUE(poll.WaitForLine("\"status\":\"stale\"", &seen)) << seen;
  const ToolRun end = poll.Stop(SIGTERM);  // its output is all the run's
  const std::vector<Json> reads = WithOp(JsonLines(end.out), "read");
  bool stale = false;
  for (const Json& r : reads) {
    SCOPED_TRACE(r.dump());
    if (r["status"] == "stale") {
      stale = true;
      EXPECT_EQ(r.value("error", "").rfind("port " + port + " not connected (", 0), 0u);
      // Its value is the one last read, older than the refresh.
      EXPECT_GE(r.value("ageMs", 0), 300);
    } else {
      EXPECT_FALSE(stale) << "no ok line after the line went down";
    }
  }
  EXPECT_TRUE(stale);
}

TEST(SimulatorProgram, RefusesNumbersBeyondTheirBoundsWithAClearError) {
  ScratchDir dir;
  const struct {
    std::vector<std::string> args;
    int exitCode;
    const char* message;
  } cases[] = {
      {{"--listen", "127.0.0.1:99999"},
       1,
       "listen address '127.0.0.1:99999': the port is not a number 0..65535"},
      {{"--fault", "noise:p=1,bytes=4294967295"},
       2,
       "--fault: fault noise: bytes 4294967295 is above 4096"},
      {{"--baud", "20000000"}, 1, "baud: 20000000 is not 0..10000000"},
      {{"--turnaround", "70000"}, 1, "turnaroundMs: 70000 is not 0..60000"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--config", SimulatorConfig(dir), "--db", SampleDatabase(),
                                     "--no-stdin"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ToolRun run = RunTool(KORVANE_SIM_PATH, args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("listening on"), std::string::npos) << run.out;
  }
}

#endif

TEST(Signals, CloseCleanlyAndPrintTheStatistics) {
  ScratchDir dir;
  // Alarm events leave at once, whatever waits: the first one shows that the
  // script has reached its wait, with 9:9 outstanding.
  std::string script = dir.Write("s.txt", "open\nunit 9:9 &\nwait 600000\nclose\n");
  struct {
    std::vector<std::string> args;
    const char* seen;  // waited for before the signal
    int signal;
    int exit;
  } cases[] = {
      // A watch ends by the signal as intended.
      {{"--format", "json", "--watch", "200", "1:5", "SP1.0:real"}, "\"op\":\"read\"", SIGINT, 0},
      // A script is cut short: what waits is withdrawn.
      {{"--alarms", "--script", script}, "\"op\":\"alarm\"", SIGTERM, 5},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--db", SampleDatabase(), "--port",
                                     "sim:" + SimulatorConfig(dir, true)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Background poll(PollPath(), args);
    ASSERT_TRUE(poll.WaitForLine(c.seen));
    ToolRun run = poll.Stop(c.signal);
    EXPECT_EQ(run.exitCode, c.exit) << run.out;
    std::vector<Json> a = JsonLines(run.out);
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a.back()["op"], "stats") << run.out;
    if (c.exit == 5) {
      std::vector<Json> units = WithOp(a, "unit");
      ASSERT_EQ(units.size(), 1u) << run.out;
      EXPECT_EQ(units[0]["status"], "withdrawn");
      EXPECT_EQ(WithOp(a, "wait").at(0)["status"], "interrupted");
    }
  }
}

}  // namespace
}  // namespace polltest
