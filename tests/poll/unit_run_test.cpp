// A unit as korvane-poll shows it, against the in-process simulator with the
// example line (units 1:1 and 1:2g): a unit that is not on the line, and a
// parameter of a unit's own block written and read back long after the unit
// was taken into use.
#include "poll_fixture.h"

namespace polltest {
namespace {

ToolRun RunExampleScript(const std::string& script) {
  return RunTool(PollPath(),
                 {"--script", "-", "--keep-going", "--speed", "0", "--db", SampleDatabase()},
                 script);
}

TEST(UnitRun, UnitThatIsNotOnTheLineAnswers23AndIsNotResponding) {
  ToolRun run = RunExampleScript("open sim\nunit 1:7\nstatus 1:7\nclose\n");
  std::vector<Json> a = JsonLines(run.out);
  ASSERT_EQ(a.size(), 4u) << run.out << run.err;
  EXPECT_EQ(run.exitCode, 1);
  for (const Json& answer : {a[1], a[2]}) {
    SCOPED_TRACE(answer.dump());
    EXPECT_EQ(answer["status"], "failed");
    EXPECT_EQ(answer["result"], 23);
    EXPECT_EQ(answer["hostResult"], 8200);
    EXPECT_EQ(answer["responding"], 0);
  }
}

TEST(UnitRun, UnitBlockParameterWrittenAfterTheBlockExpiredReadsBack) {
  // The unit's block element expires after 30 s without use.
  ToolRun run = RunExampleScript(
      "open sim\nunit 1:1\nwait 40000\nwrite 1:1 128/0.1 real 21.5\n"
      "read 1:1 128/0.1 real\nclose\n");
  std::vector<Json> a = JsonLines(run.out);
  ASSERT_EQ(a.size(), 6u) << run.out << run.err;
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(a[3]["op"], "write");
  EXPECT_EQ(a[3]["status"], "ok");
  EXPECT_EQ(a[3]["result"], 0);
  EXPECT_EQ(a[4]["op"], "read");
  EXPECT_EQ(a[4]["status"], "ok");
  // The driver keeps the fraction in whole steps of 3.13 hundredths; 21.5
  // is one of them.
  EXPECT_EQ(a[4]["value"], 21.5);
}

}  // namespace
}  // namespace polltest
