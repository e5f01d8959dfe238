// What a reader sees when a run differs from its recorded trace.
#include "trace_file.h"

#include <gtest/gtest.h>

namespace reference {
namespace {

struct DifferenceCase {
  const char* what;
  std::vector<std::string> recorded;
  std::vector<std::string> now;
  std::string expected;
};

TEST(TraceFile, ShowsTheFirstDifferingLineWithItsContext) {
  const std::vector<std::string> ten = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
  std::vector<std::string> changed = ten;
  changed[5] = "F";
  changed[7] = "H";
  const DifferenceCase cases[] = {
      {"equal", ten, ten, ""},
      {"one line changed: two lines of context before, from the change on after", ten, changed,
       "first difference at line 6 (recorded 10 lines, now 10 lines)\n"
       "  4: d\n  5: e\nrecorded:\n- 6: f\n- 7: g\n- 8: h\nnow:\n+ 6: F\n+ 7: g\n+ 8: H\n"},
      {"the run ends early",
       {"a", "b", "c"},
       {"a", "b"},
       "first difference at line 3 (recorded 3 lines, now 2 lines)\n"
       "  1: a\n  2: b\nrecorded:\n- 3: c\nnow:\n+ (end of the trace)\n"},
      {"the run goes on",
       {"a"},
       {"a", "b"},
       "first difference at line 2 (recorded 1 lines, now 2 lines)\n"
       "  1: a\nrecorded:\n- (end of the recorded trace)\nnow:\n+ 2: b\n"},
      {"the first line differs",
       {"x"},
       {"y"},
       "first difference at line 1 (recorded 1 lines, now 1 lines)\n"
       "recorded:\n- 1: x\nnow:\n+ 1: y\n"},
  };
  for (const DifferenceCase& c : cases) {
    EXPECT_EQ(FirstDifference(c.recorded, c.now, 2), c.expected) << c.what;
  }
}

TEST(TraceFile, AMissingTraceIsADifferenceThatNamesTheFile) {
  if (Recording()) GTEST_SKIP() << "recording";
  const std::string message = CheckAgainstRecorded("no_such_workload", {"a"});
  EXPECT_NE(message.find("no recorded trace " + TracePath("no_such_workload")), std::string::npos)
      << message;
  EXPECT_NE(message.find("KORVANE_RECORD_TRACES=1"), std::string::npos) << message;
}

}  // namespace
}  // namespace reference
