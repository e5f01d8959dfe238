// Periodic points of two units when the bus cannot read them all within the
// refresh interval: every point still gets its turn.
#include "poll_fixture.h"

namespace polltest {
namespace {

// Twelve periodic points of 1:5, each wanted again every 2 s
// (RefreshInterval 1) while the line reads about eight in that time, then one
// of 2:7g, entered last: it is read in the first round, not withdrawn after
// the host's time-out.
TEST(RefreshRun, UnitEnteredLastIsReadWhileTheFirstOnesRefresh) {
  ScratchDir dir;
  std::vector<std::string> args = {"--format", "json", "--set", "RefreshInterval=1", "-r", "1:5"};
  for (const char* point : {"SP1.0", "SP1.1", "SP1.2", "SP1.3", "SP1.4", "SP1.5", "AL1.0", "AL1.1",
                            "AL1.2", "AL1.3", "AL1.4", "TX1.0"}) {
    args.push_back(point);
  }
  args.insert(args.end(), {"2:7g", "SP1.0"});
  ToolRun run = RunPoll(dir, args);
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  std::vector<Json> a = JsonLines(run.out);
  ASSERT_EQ(a.size(), 13u) << run.out;
  for (const Json& answer : a) {
    SCOPED_TRACE(answer.dump());
    EXPECT_EQ(answer["op"], "read");
    EXPECT_EQ(answer["status"], "ok");
  }
  EXPECT_EQ(a[12]["unit"], "2:7g");
  EXPECT_EQ(a[12]["value"], 7.0);
}

}  // namespace
}  // namespace polltest
