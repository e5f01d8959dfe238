// What the runs of korvane-poll share: the programs, a scratch directory
// with a simulator configuration of known values, and the JSON answers.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "run_tool.h"

namespace polltest {

using Json = nlohmann::json;

inline std::string PollPath() { return KORVANE_POLL_PATH; }
inline std::string SampleDatabase() {
  return std::string(KORVANE_BINARY_DIR) + "/examples/korvane.dbf";
}

// A directory of the test's own, removed with what it holds.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::string& path() const { return path_; }
  std::string Write(const std::string& name, const std::string& text) const;

 private:
  std::string path_;
};

// Unit 1:5 with constant values of every kind of the sample database, and
// unit 2:7 with the g mark. With alarms, unit 3:17 ramps its room setpoint
// SP1.1 across a dead band, so that it sends alarm events.
std::string SimulatorConfig(const ScratchDir& dir, bool alarms = false);

// The answers of a run: one JSON object a line; a line that is no JSON
// fails the test.
std::vector<Json> JsonLines(const std::string& out);
// The answers with this op.
std::vector<Json> WithOp(const std::vector<Json>& answers, const std::string& op);

// korvane-poll on the in-process simulator in virtual time, unpaced.
ToolRun RunPoll(const ScratchDir& dir, std::vector<std::string> args, const std::string& input = "",
                bool alarms = false);

}  // namespace polltest
