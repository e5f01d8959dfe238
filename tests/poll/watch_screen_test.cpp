// The watch screen as a person sees it: korvane-poll on a pseudo-terminal
// with TERM=xterm, its output interpreted into a screen, against the
// in-process simulator with 30 points of known values.
#include <cstdio>
#include <regex>

#include "poll_fixture.h"
#include "pty_session.h"

namespace polltest {
namespace {

constexpr int kPoints = 30;

// Unit 1:5 with five groups of index 1: fixed point at sub-indexes 0, 1 and
// 4 (10 × group + sub + 0.25, or 0.5 at 4), minutes at 2 and 3, an integer at 5; index 4
// is undefined, so that a read of it fails.
std::string ThirtyPointConfig(const ScratchDir& dir) {
  Json points = Json::object();
  for (int g = 0; g < 5; ++g) {
    for (int s = 0; s < 6; ++s) {
      const std::string key = "1." + std::to_string(g) + "." + std::to_string(s);
      if (s == 2 || s == 3) {
        points[key] = {{"value", "06:3" + std::to_string(s)}, {"encoding", "minutes"}};
      } else if (s == 5) {
        points[key] = {{"value", 100 * (g + 1) + 5}, {"encoding", "integer"}};
      } else {
        points[key] = 10 * (g + 1) + s + (s == 4 ? 0.5 : 0.25);
      }
    }
  }
  Json config = {{"database", SampleDatabase()},
                 {"startTime", "2024-05-01T12:00:00Z"},
                 {"units", Json::array({{{"address", "1:5"},
                                         {"groups", 5},
                                         {"undefined", Json::array({"4.*.*"})},
                                         {"points", points}}})}};
  return dir.Write("sim-30.json", config.dump(2));
}

std::string PointName(int i) {
  return "SP" + std::to_string(i / 6 + 1) + "." + std::to_string(i % 6);
}

// How point i's row begins once it has its value; pointWidth: the width of
// the point column, the longest point's.
std::string RowStart(int i, int pointWidth = 5) {
  const int g = i / 6, s = i % 6;
  std::string type = "number", value;
  if (s == 2 || s == 3) {
    value = "06:3" + std::to_string(s);
  } else if (s == 5) {
    type = "int";
    value = std::to_string(100 * (g + 1) + 5);
  } else {
    // The screen shows the unit's decimals: 14.50, where JSON has 14.5.
    value = std::to_string(10 * (g + 1) + s) + (s == 4 ? ".50" : ".25");
  }
  char text[96];
  std::snprintf(text, sizeof text, "  1:5   %-*s  %-6s  %-5s  ok ", pointWidth,
                PointName(i).c_str(), type.c_str(), value.c_str());
  return text;
}

// scanLists: the points in scan lists (-s), one read for all of them; a scan
// list that holds an undefined point fails as a whole.
std::vector<std::string> WatchArgs(const ScratchDir& dir, std::vector<std::string> more,
                                   bool scanLists = true) {
  // Paced at ten times the wall clock: a refresh every 100 ms, slow enough
  // for keys to land between refreshes. --count only ends a run gone wrong.
  std::vector<std::string> args = {"--speed", "10",
                                   "--db",    SampleDatabase(),
                                   "--port",  "sim:" + ThirtyPointConfig(dir),
                                   "--watch", "1000",
                                   "--count", "600"};
  if (scanLists) args.push_back("-s");
  args.insert(args.end(), more.begin(), more.end());
  args.push_back("1:5");
  for (int i = 0; i < kPoints; ++i) args.push_back(PointName(i));
  return args;
}

bool StartsWith(const std::string& text, const std::string& start) {
  return text.rfind(start, 0) == 0;
}
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The body shows points first..first+count-1 from line 2 on, and the footer
// says so.
std::function<bool(const VtScreen&)> Shows(int first, int count, int total = kPoints,
                                           int pointWidth = 5) {
  return [=](const VtScreen& s) {
    if (!s.Alternate()) return false;
    for (int k = 0; k < count && first + k < kPoints; ++k) {
      if (!StartsWith(s.Line(2 + k), RowStart(first + k, pointWidth))) return false;
    }
    const std::string where = "rows " + std::to_string(first + 1) + "-" +
                              std::to_string(first + count) + "/" + std::to_string(total);
    return s.Line(s.Rows() - 1).find(where) != std::string::npos;
  };
}

TEST(WatchScreen, FitsTheWindowScrollsAndFollowsAResize) {
  ScratchDir dir;
  PtySession run(PollPath(), WatchArgs(dir, {}), {}, 24, 80);
  // 24 lines: title, heading, 21 points, footer.
  ASSERT_TRUE(run.WaitFor(Shows(0, 21))) << run.Screen().Text();
  const VtScreen& s = run.Screen();
  EXPECT_TRUE(std::regex_search(
      s.Line(0),
      std::regex(R"(^korvane-poll  refresh \d+ of 600  \d{4}-\d\d-\d\dT[0-9:.]+Z  sim:)")))
      << s.Line(0);
  EXPECT_EQ(s.Line(1), "  unit  point  type    value  result        age");
  // The footer: the main counters, and where the view stands.
  const std::string footer = s.Line(23);
  EXPECT_TRUE(std::regex_search(footer, std::regex("^DCB \\d+  sent \\d+  resent 0  recv \\d+  "
                                                   "hits \\d+%  alarms 0 +rows 1-21/30  q quits$")))
      << footer;
  EXPECT_TRUE(s.Reverse(23, 0));

  run.Type("G");  // to the end
  ASSERT_TRUE(run.WaitFor(Shows(9, 21))) << run.Screen().Text();
  run.Type("\x1b[5~");  // a page up: 20 rows, so one row stays in view
  ASSERT_TRUE(run.WaitFor(Shows(0, 21))) << run.Screen().Text();
  run.Type("jj");
  ASSERT_TRUE(run.WaitFor(Shows(2, 21))) << run.Screen().Text();

  // Narrower and shorter: 12 points in view from the same first row, the
  // columns cut to the window.
  run.Resize(15, 60);
  ASSERT_TRUE(run.WaitFor(Shows(2, 12))) << run.Screen().Text();
  EXPECT_EQ(run.Screen().Line(1), "  unit  point  type    value  result        age");
  const std::string narrow = run.Screen().Line(14);
  EXPECT_TRUE(EndsWith(narrow, "rows 3-14/30  q quits")) << narrow;
  EXPECT_LE(narrow.size(), 59u);
  run.Type("\x1b[6~");  // a page down: 11 rows
  ASSERT_TRUE(run.WaitFor(Shows(13, 12))) << run.Screen().Text();
  run.Type("\x1bOF");  // End as an xterm sends it in keypad mode
  ASSERT_TRUE(run.WaitFor(Shows(18, 12))) << run.Screen().Text();

  run.Type("q");
  EXPECT_EQ(run.Finish(), 0);
  // Back on the normal screen, where the statistics are printed.
  EXPECT_FALSE(run.Screen().Alternate());
  EXPECT_NE(run.Output().find("\x1b[?1049h"), std::string::npos);
  EXPECT_NE(run.Output().find("\x1b[?1049l"), std::string::npos);
  const size_t left = run.Output().find("\x1b[?1049l");
  EXPECT_NE(run.Output().find(" stats ok", left), std::string::npos) << run.Output().substr(left);
  EXPECT_EQ(run.Screen().Text().find("SP1.0"), std::string::npos) << run.Screen().Text();
}

TEST(WatchScreen, FullStatisticsAndTraceInAPane) {
  ScratchDir dir;
  PtySession run(PollPath(), WatchArgs(dir, {"--stats", "--trace", "0"}), {}, 15, 60);
  // 15 lines: title, heading, 8 points, the pane's heading and 3 lines of
  // trace, footer. The body is the 30 points, a blank line, the heading and
  // the 20 counters one a line (two columns do not fit in 60).
  const std::regex traceLine(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (in|out) )");
  auto paneFull = [&](const VtScreen& s) {
    if (!Shows(0, 8, 52)(s) || s.Line(10) != "-- messages --") return false;
    for (int y = 11; y <= 13; ++y) {
      if (!std::regex_search(s.Line(y), traceLine)) return false;
    }
    return true;
  };
  ASSERT_TRUE(run.WaitFor(paneFull)) << run.Screen().Text();
  run.Type("G");
  auto counters = [](const VtScreen& s) {
    // The last eight lines of the body: the last eight counters.
    return StartsWith(s.Line(2), "  Max outst. DCB's") && StartsWith(s.Line(9), "  n/a") &&
           s.Line(14).find("rows 45-52/52") != std::string::npos;
  };
  ASSERT_TRUE(run.WaitFor(counters)) << run.Screen().Text();
  // The trace has never run across the table: every body line is a counter.
  for (int y = 2; y <= 9; ++y) {
    EXPECT_TRUE(std::regex_match(run.Screen().Line(y), std::regex(R"(  [A-Za-z./'% ()]+ +\d+)")))
        << run.Screen().Text();
  }
  run.Type("g");
  ASSERT_TRUE(run.WaitFor(Shows(0, 8, 52))) << run.Screen().Text();
  run.Type("q");
  EXPECT_EQ(run.Finish(), 0);
}

TEST(WatchScreen, FailuresInRedUnlessNoColor) {
  for (bool noColor : {false, true}) {
    ScratchDir dir;
    std::vector<std::string> env;
    if (noColor) env.push_back("NO_COLOR=1");
    std::vector<std::string> args = WatchArgs(dir, {}, false);
    args.push_back("[4]01.0:int");
    PtySession run(PollPath(), args, env, 40, 80);
    // The failed read is the 31st row.
    int failedAt = -1;
    auto failed = [&](const VtScreen& s) {
      if (!Shows(0, kPoints + 1, kPoints + 1, 7)(s)) return false;
      const std::string line = s.Line(2 + kPoints);
      failedAt = static_cast<int>(line.find("failed"));
      return StartsWith(line, "  1:5   [4]01.0  int ") && failedAt > 0;
    };
    ASSERT_TRUE(run.WaitFor(failed)) << run.Screen().Text();
    EXPECT_EQ(run.Screen().Foreground(2 + kPoints, failedAt), noColor ? -1 : 1) << noColor;
    EXPECT_EQ(run.Screen().Foreground(2, 25), -1);
    run.Type("q");
    EXPECT_EQ(run.Finish(), 0);
    const bool anyColor =
        std::regex_search(run.Output(), std::regex("\x1b\\[([0-9;]*;)?3[0-7](;[0-9;]*)?m"));
    EXPECT_EQ(anyColor, !noColor);
  }
}

TEST(WatchScreen, PlainLinesOnADumbTerminal) {
  ScratchDir dir;
  std::vector<std::string> args = {"--speed", "0",
                                   "--db",    SampleDatabase(),
                                   "--port",  "sim:" + ThirtyPointConfig(dir),
                                   "--watch", "1000",
                                   "--count", "2",
                                   "1:5",     "SP1.0",
                                   "SP1.2"};
  PtySession run(PollPath(), args, {"TERM=dumb"}, 24, 80);
  EXPECT_EQ(run.Finish(), 0);
  EXPECT_EQ(run.Output().find("\x1b["), std::string::npos) << run.Output();
  EXPECT_NE(run.Output().find(" read 1:5 SP1.0 number = 10.25 ok"), std::string::npos)
      << run.Output();
  EXPECT_NE(run.Output().find(" read 1:5 SP1.2 number = 06:32 ok"), std::string::npos)
      << run.Output();
}

}  // namespace
}  // namespace polltest
