// Every file a tool is given to read is checked first: a directory or a
// device (/dev/zero reads for ever) is refused in one line with a non-zero
// exit, before anything else runs; and the check's size limit holds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "korvane_input_file/input_file.h"
#include "run_tool.h"

namespace {

namespace fs = std::filesystem;

struct Case {
  const char* tool;
  std::vector<std::string> args;  // "@" is the file
  int exitCode;
};

std::vector<std::string> WithFile(const std::vector<std::string>& args, const std::string& file) {
  std::vector<std::string> out;
  for (const auto& a : args) out.push_back(a == "@" ? file : a);
  return out;
}

TEST(InputFiles, DirectoriesAndDevicesAreRefusedInOneLine) {
  const Case cases[] = {
      {KORVANE_POLL_PATH, {"--speed", "0", "--script", "@"}, 2},
      {KORVANE_POLL_PATH, {"--speed", "0", "restore", "@"}, 2},
      {KORVANE_POLL_PATH, {"--speed", "0", "--config", "@", "1:1", "SP1.1"}, 3},
      {KORVANE_POLL_PATH, {"--speed", "0", "--db", "@", "1:1", "SP1.1"}, 3},
      {KORVANE_DBF_PATH, {"write", "@", "-o", "out.dbf"}, 1},
      {KORVANE_DBF_PATH, {"dump", "@"}, 1},
      {KORVANE_DECODE_PATH, {"@"}, 1},
      {KORVANE_SIM_PATH, {"--config", "@", "--no-stdin"}, 1},
      {KORVANE_INFO_PATH, {"--profile", "@"}, 1},
  };
  const fs::path dir = fs::temp_directory_path() / ("korvane-input-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const Case& c : cases) {
    for (const std::string& file : {dir.string(), std::string("/dev/zero")}) {
      const auto args = WithFile(c.args, file);
      std::string shown = fs::path(c.tool).filename().string();
      for (const auto& a : args) shown += " " + a;
      SCOPED_TRACE(shown);
      ToolRun run = RunTool(c.tool, args);
      EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
      // The poller's result line carries it, or the tool's error line.
      const std::string said = run.out + run.err;
      EXPECT_NE(said.find(file + ": "), std::string::npos) << said;
      EXPECT_NE(said.find("not a regular file"), std::string::npos) << said;
      EXPECT_EQ(run.out.find(" ok"), std::string::npos) << run.out;
      EXPECT_LE(std::count(said.begin(), said.end(), '\n'), 4) << said;
    }
  }
  fs::remove_all(dir);
}

TEST(InputFiles, TheSizeLimitHolds) {
  const fs::path file =
      fs::temp_directory_path() / ("korvane-input-" + std::to_string(::getpid()) + ".txt");
  std::ofstream(file) << "0123456789";
  std::string error;
  EXPECT_EQ(korvane_input::InputFileProblem(file.string(), 10), "");
  EXPECT_EQ(korvane_input::ReadInputFile(file.string(), 10, &error).value_or("?"), "0123456789");
  EXPECT_EQ(korvane_input::InputFileProblem(file.string(), 9),
            file.string() + ": 10 bytes, more than the 9 this program reads");
  EXPECT_FALSE(korvane_input::ReadInputFile(file.string(), 9, &error));
  EXPECT_EQ(error, file.string() + ": 10 bytes, more than the 9 this program reads");
  fs::remove(file);
  EXPECT_NE(korvane_input::InputFileProblem(file.string(), 9).find(": No such file or directory"),
            std::string::npos);
}

}  // namespace
