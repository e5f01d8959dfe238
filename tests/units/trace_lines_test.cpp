// The trace lines of the unit and request commands, in the log file.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "harness/driver_fixture.h"
#include "support/trace_log.h"

namespace {

// The fixture reads the log file and removes it after each submitted command, so a comparison sees
// only the lines that this command wrote.
class UnitCommandTrace : public harness::DriverFixture {
 protected:
  // The lines since the log was removed, without their time stamps.
  static std::vector<std::string> Take() {
    std::vector<std::string> lines;
    {
      // The inner block closes the stream before the removal, because Windows does not remove a
      // file that is still open.
      std::ifstream log(trace_log::Path());
      for (std::string line; std::getline(log, line);) {
        // A line of 18 characters or fewer is kept whole: substr would throw on a shorter one, and
        // this way it shows up in the comparison.
        lines.push_back(line.size() > 18 ? line.substr(18) : line);
      }
    }
    std::remove(trace_log::Path());
    return lines;
  }

 private:
  const trace_log::Hold log_;
};

TEST_F(UnitCommandTrace, EachCommandTracesItsEntryAndItsExit) {
  Set("TraceToLogFile", "1");
  Open(4, false);
  auto unit = Ch().InitUnit("1:5");
  // Drops what opening the channel and InitUnit traced.
  Take();
  // Order matters on the shared channel: StopUnit takes unit 0 out of use, and Flush after it
  // still expects the StopUnit pair.
  const struct {
    int8_t command;
    int16_t unit;
    std::vector<std::string> lines;
  } cases[] = {
      {kCmdRead, 0, {"-> ReadDCB", "<- ReadDCB"}},
      {kCmdRead20, 0, {"-> ReadDCB", "<- ReadDCB"}},
      {kCmdWrite, 0, {"-> WriteDCB", "<- WriteDCB"}},
      {kCmdWrite21, 0, {"-> WriteDCB", "<- WriteDCB"}},
      {kCmdStatusUnit, 0, {"-> StatusUnit", "<- StatusUnit"}},
      {kCmdRead, 3, {"-> ReadDCB", "<- ReadDCB"}},  // refused inside, traced all the same
      {kCmdCancel, 0, {"-> CancelDCB", "<- CancelDCB"}},
      {kCmdStopUnit, 0, {"-> StopUnit", "<- StopUnit"}},
      {kCmdFlush, 0, {"-> StopUnit", "<- StopUnit"}},
  };
  // Keeps the requests alive past their loop pass, as one may still be pending after Submit.
  std::vector<std::unique_ptr<hostcomm::Request>> kept;
  for (const auto& c : cases) {
    SCOPED_TRACE("command " + std::to_string(c.command));
    auto r = Ch().Make(c.command, 4);
    r->dcb.unit = c.unit;
    r->dcb.bitCount = 15;
    Ch().Submit(*r);
    EXPECT_EQ(Take(), c.lines);
    kept.push_back(std::move(r));
  }
}

}  // namespace
