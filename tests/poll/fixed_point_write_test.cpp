// Integers written to parameters with a value field: korvane-poll reads the
// parameter first and refuses an integer for a fixed-point field, whose
// value bytes the driver takes as a single-precision number; integer and
// minutes fields take it. In script mode against the in-process simulator.
#include "poll_fixture.h"

namespace polltest {
namespace {

TEST(FixedPointWrite, AnIntegerIsRefusedForAFixedPointFieldAndTakenByTheOthers) {
  ScratchDir dir;
  // SP1.1 is fixed point 20.0; SP1.4 fixed point 0.0 (its value text says
  // so); SP1.2 minutes 06:30; SP1.5 the integer 300 without value text.
  ToolRun run = RunPoll(dir, {"--script", "-", "--keep-going"},
                        "open\nunit 1:5\n"
                        "write 1:5 SP1.1 long 22\n"
                        "write 1:5 SP1.1 int 22\n"
                        "write 1:5 SP1.4 int 5\n"
                        "read 1:5 SP1.1 real\n"
                        "read 1:5 SP1.4 real\n"
                        "write 1:5 SP1.2 int 400\n"
                        "write 1:5 SP1.5 long 250\n"
                        "write 1:5 SP1.1 real 22\n"
                        "read 1:5 SP1.2 text\n"
                        "read 1:5 SP1.5 int\n"
                        "read 1:5 SP1.1 real\n"
                        "close\n");
  EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
  const std::vector<Json> writes = WithOp(JsonLines(run.out), "write");
  ASSERT_EQ(writes.size(), 6u) << run.out;
  const struct {
    const char* point;
    const char* status;
    const char* error;  // part of it; "" for none
  } expected[] = {
      {"SP1.1", "error", "SP1.1 holds a fixed-point number (it reads 20): "},
      {"SP1.1", "error", "SP1.1 holds a fixed-point number (it reads 20): "},
      {"SP1.4", "error", "SP1.4 holds a fixed-point number (it reads 0.00): "},
      {"SP1.2", "ok", ""},
      {"SP1.5", "ok", ""},
      {"SP1.1", "ok", ""},
  };
  for (size_t i = 0; i < writes.size(); ++i) {
    SCOPED_TRACE(writes[i].dump());
    EXPECT_EQ(writes[i]["point"], expected[i].point);
    EXPECT_EQ(writes[i]["status"], expected[i].status);
    if (*expected[i].error) {
      EXPECT_NE(writes[i].value("error", "").find(expected[i].error), std::string::npos);
      EXPECT_NE(writes[i].value("error", "").find("write it as real"), std::string::npos);
      EXPECT_TRUE(writes[i]["result"].is_null());
    }
  }
  const std::vector<Json> reads = WithOp(JsonLines(run.out), "read");
  ASSERT_EQ(reads.size(), 5u) << run.out;
  // The refused writes left the values alone.
  EXPECT_EQ(reads[0]["value"], 20);
  EXPECT_EQ(reads[1]["value"], 0);
  // The others were stored as written.
  EXPECT_EQ(reads[2]["value"], "06:40");
  EXPECT_EQ(reads[3]["value"], 250);
  EXPECT_EQ(reads[4]["value"], 22);
}

}  // namespace
}  // namespace polltest
