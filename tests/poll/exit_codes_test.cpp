// One-shot runs: the values printed, and the exit status and message of each
// kind of failure.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "poll_fixture.h"
#include "support/unit_type_database.h"

namespace polltest {
namespace {

TEST(OneShot, ReadsAndWritesThePoints) {
  ScratchDir dir;
  // The write goes first, so the read of the same point sees it.
  ToolRun run = RunPoll(dir, {"--format", "json", "-s", "1:5", "SP1.0:real", "SP1.1:real=19.5",
                              "SP1.1:real", "TX1.0", "AL1.0", "2:7g", "SP1.0", "SP1.0:text"});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  std::vector<Json> a = JsonLines(run.out);
  ASSERT_EQ(a.size(), 7u) << run.out;
  EXPECT_EQ(a[0]["op"], "write");
  EXPECT_EQ(a[0]["point"], "SP1.1");
  EXPECT_EQ(a[0]["flags"], "s");
  struct {
    const char* unit;
    const char* point;
    const char* type;
    Json value;
  } reads[] = {
      {"1:5", "SP1.0", "real", 21.5},
      {"1:5", "SP1.1", "real", 19.5},           // 19.5 kept as 16 fixed-point steps
      {"1:5", "TX1.0", "text", "Boiler room"},  // the type from the database
      {"1:5", "AL1.0", "digital", 1},
      {"2:7g", "SP1.0", "number", 7.0},   // fixed point from the database: a number
      {"2:7g", "SP1.0", "text", "7.00"},  // the value text shows two decimals
  };
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(a[i + 1].dump());
    EXPECT_EQ(a[i + 1]["op"], "read");
    EXPECT_EQ(a[i + 1]["unit"], reads[i].unit);
    EXPECT_EQ(a[i + 1]["point"], reads[i].point);
    EXPECT_EQ(a[i + 1]["type"], reads[i].type);
    EXPECT_EQ(a[i + 1]["value"], reads[i].value);
  }
}

TEST(OneShot, StatisticsAlone) {
  ScratchDir dir;
  ToolRun run = RunPoll(dir, {"--stats"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find(" stats ok\n  DCB Requests          0\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("  Alarm Events          0\n"), std::string::npos) << run.out;
}

TEST(OneShot, CsvHasAHeaderAndARowPerResult) {
  ScratchDir dir;
  ToolRun run = RunPoll(dir, {"--format", "csv", "1:5", "SP1.0:real", "TX1.0"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::string header = run.out.substr(0, run.out.find('\n'));
  EXPECT_EQ(header, "time,op,unit,point,type,value,status,result,hostResult,meaning,ms,detail");
  EXPECT_NE(run.out.find(",read,1:5,SP1.0,real,21.5,ok,0,0,success,"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find(",read,1:5,TX1.0,text,Boiler room,ok,0,0,success,"), std::string::npos);
}

// The driver refuses a database that the poller's own reading takes (more
// rows than its table holds): the result line of the open says why, as the
// driver's message does, not only "was not loaded".
TEST(ExitStatus, ARefusedDatabaseSaysTheDriversReason) {
  ScratchDir dir;
  std::vector<UnitTypeRow> rows;
  for (int index = 1; index <= 5; ++index) {
    rows.push_back({index, 0, 3, 3, "X" + std::to_string(index) + "%u.%u"});
    for (int sub = 1; sub < 205; ++sub) rows.push_back({index, sub, 3, 3, ""});
  }
  ASSERT_EQ(rows.size(), 1025u);
  ASSERT_TRUE(WriteUnitTypeDatabase(dir.path(), rows));
  // A simulator with one unit and no points: the refusal comes first.
  const std::string config = dir.path() + "/refused.json";
  std::ofstream(config) << Json{{"database", dir.path() + "/korvane.dbf"},
                                {"units", Json::array({{{"address", "1:1"}}})}}
                               .dump();
  const std::vector<std::string> args = {"--speed",       "0",    "--port",
                                         "sim:" + config, "--db", dir.path() + "/korvane.dbf",
                                         "1:1",           "X11.1"};
  ToolRun run = RunTool(PollPath(), args);
  EXPECT_EQ(run.exitCode, 3) << run.out << run.err;
  EXPECT_NE(run.out.find(" open failed result 9 (the unit-type database was not loaded: "
                         "korvane.dbf has more than 1024 rows)"),
            std::string::npos)
      << run.out;
  std::vector<std::string> jsonArgs = {"--format", "json"};
  jsonArgs.insert(jsonArgs.end(), args.begin(), args.end());
  ToolRun json = RunTool(PollPath(), jsonArgs);
  const std::vector<Json> lines = JsonLines(json.out);
  ASSERT_EQ(lines.size(), 1u) << json.out;
  EXPECT_EQ(lines[0].value("reason", ""), "korvane.dbf has more than 1024 rows") << json.out;
}

TEST(ExitStatus, EachKindOfOutcome) {
  ScratchDir dir;
  struct {
    std::vector<std::string> args;
    int exit;
    std::string message;  // in standard error or output
  } cases[] = {
      {{"1:5", "SP1.0:real"}, 0, "= 21.5 ok"},
      {{}, 2, "nothing to do"},
      {{"1:5", "ZZ1.0"}, 2, "bad point 'ZZ1.0': no index has the prefix 'ZZ'"},
      {{"1:5", "SP0.1"}, 2, "group counted from 1"},
      {{"1:5", "SP1.0:int=abc"}, 2, "bad value 'abc' for type int"},
      {{"1:5", "SP1.0:float"}, 2, "bad value type 'float'"},
      {{"--port", "tcp:127.0.0.1:9", "1:5", "SP1.0"}, 2, "--speed 0 needs the in-process"},
      {{"--port", "ftp:x", "1:5", "SP1.0"}, 2, "bad port 'ftp:x'"},
      {{"--driver", dir.path() + "/missing.so", "1:5", "SP1.0"}, 3, "missing.so: no such file"},
      {{"--driver", dir.path() + "/sim.json", "1:5", "SP1.0"}, 3, "cannot be loaded"},
      {{"--db", dir.path() + "/missing.dbf", "1:5", "SP1.0"},
       3,
       "unit-type database " + dir.path() + "/missing.dbf: no such file"},
      {{"--db", dir.path() + "/sim.json", "1:5", "SP1.0"}, 3, "unit-type database"},
      {{"--config", dir.path() + "/missing.ini", "1:5", "SP1.0"}, 3, "configuration file"},
      {{"--port", "sim:" + dir.path() + "/missing.json", "1:5", "SP1.0"}, 3, "simulator:"},
      {{"--trace", "0", "--trace-file", dir.path() + "/no/such/dir/t.log", "1:5"}, 3, "trace file"},
      {{"9:9", "SP1.0"}, 1, "unit 9:9 failed"},
      {{"--timeout", "1", "9:9", "SP1.0"}, 4, "unit 9:9 timeout"},
  };
  for (const auto& c : cases) {
    ToolRun run = RunPoll(dir, c.args);
    std::string all = run.out + run.err;
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(run.exitCode, c.exit) << shown << "\n" << all;
    EXPECT_NE(all.find(c.message), std::string::npos) << shown << "\n" << all;
  }
}

// A loopback port that nothing listens on: bound, then given up.
std::string ClosedLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  ::close(fd);
  return "tcp:127.0.0.1:" + std::to_string(ntohs(a.sin_port));
}

TEST(ExitStatus, PortsThatCannotBeSetUp) {
  ScratchDir dir;
  const std::string closed = ClosedLoopbackPort();
  struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--port", "serial:" + dir.path() + "/ttyMissing"}, "OpenChannel failed on port serial:"},
      {{"--port", "serial:/dev/null:9600-8N1:rs485"}, "has no RS-485 direction control"},
      {{"--port", closed, "--timeout", "1"}, "no connection within 1 s"},
      {{"--port", closed, "--port-set", "RS485=1"}, "takes no setting RS485"},
      {{"--port", closed, "--port-set", "RECONNECT_MS=soon"}, "RECONNECT_MS=soon refused"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--db", SampleDatabase()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"1:5", "SP1.0"});
    ToolRun run = RunTool(PollPath(), args);
    EXPECT_EQ(run.exitCode, 3) << c.args[1] << "\n" << run.out << run.err;
    EXPECT_NE((run.out + run.err).find(c.message), std::string::npos) << run.out << run.err;
  }
}

}  // namespace
}  // namespace polltest
