/*
 * Runs the polling tool against a simulator configured in a temporary directory and turns what it
 * prints into JSON records. RunPoll has SimulatorConfig write the configuration and puts the
 * common options before the test's own; the output then goes through JsonLines and WithOp. The
 * ScratchDir must outlive the run, since its destructor deletes the configuration.
 */
#include "poll_fixture.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace polltest {

ScratchDir::ScratchDir() {
  // mkdtemp replaces the X characters in place, so this has to be a writable array. On failure
  // path_ stays empty and the destructor removes nothing.
  char pattern[] = "/tmp/korvane-poll-test-XXXXXX";
  if (::mkdtemp(pattern) != nullptr) path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // The error_code overload reports a failed removal without throwing from the destructor.
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDir::Write(const std::string& name, const std::string& text) const {
  std::string file = path_ + "/" + name;
  // The temporary stream is closed at the end of the statement, so the file is complete when its
  // path is returned.
  std::ofstream(file) << text;
  return file;
}

std::string SimulatorConfig(const ScratchDir& dir, bool alarms) {
  Json config = {
      {"database", SampleDatabase()},
      {"startTime", "2024-05-01T12:00:00Z"},
      {"units", Json::array({
                    {{"address", "1:5"},
                     {"points",
                      {{"1.0.0", 21.5},
                       {"1.0.1", 20.0},
                       {"1.0.2", {{"value", "06:30"}, {"encoding", "minutes"}}},
                       {"1.0.5", {{"value", 300}, {"encoding", "integer"}}},
                       {"2.0.0", true},
                       {"2.0.3", "2024-04-30T08:15:00Z"},
                       {"2.0.4", "2024-04-30T08:15:00Z"},
                       {"3.0.0", "Boiler room"},
                       {"12.0.0", 18.25}}}},
                    {{"address", "2:7g"}, {"points", {{"1.0.0", 7.0}}}},
                })},
  };
  if (alarms) {
    config["units"].push_back(
        {{"address", "3:17"},
         {"points",
          {{"1.0.1",
            {{"value", 20.0},
             {"deadband", 0.5},
             {"dynamics",
              {{"kind", "ramp"}, {"rate", 1.0}, {"min", 15}, {"max", 25}, {"wrap", true}}}}}}}});
  }
  return dir.Write(alarms ? "sim-alarms.json" : "sim.json", config.dump(2));
}

std::vector<Json> JsonLines(const std::string& out) {
  std::vector<Json> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    Json j = Json::parse(line, nullptr, false);
    // A bad line fails the test but is left out, so the remaining records can still be checked.
    EXPECT_FALSE(j.is_discarded()) << "not JSON: " << line;
    if (!j.is_discarded()) lines.push_back(j);
  }
  return lines;
}

std::vector<Json> WithOp(const std::vector<Json>& answers, const std::string& op) {
  std::vector<Json> out;
  for (const auto& a : answers) {
    // A record without "op" counts as an empty one; a record that is not an object would throw
    // here.
    if (a.value("op", "") == op) out.push_back(a);
  }
  return out;
}

ToolRun RunPoll(const ScratchDir& dir, std::vector<std::string> args, const std::string& input,
                bool alarms) {
  std::vector<std::string> all = {
      "--speed", "0", "--db", SampleDatabase(), "--port", "sim:" + SimulatorConfig(dir, alarms)};
  all.insert(all.end(), args.begin(), args.end());
  return RunTool(PollPath(), all, input);
}

}  // namespace polltest
