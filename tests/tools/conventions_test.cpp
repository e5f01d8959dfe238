// Every tool answers --help, --version and a wrong option the same way, and
// takes an option's value after '=' or as the next word alike.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run_tool.h"
#include "version_text.h"

namespace {

struct Tool {
  const char* name;
  const char* path;
};

const Tool kTools[] = {
    {"korvane-poll", KORVANE_POLL_PATH},     {"korvane-sim", KORVANE_SIM_PATH},
    {"korvane-dbf", KORVANE_DBF_PATH},       {"korvane-info", KORVANE_INFO_PATH},
    {"korvane-decode", KORVANE_DECODE_PATH},
};

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST(Conventions, HelpAndVersionOnEveryTool) {
  for (const Tool& tool : kTools) {
    SCOPED_TRACE(tool.name);
    for (const char* help : {"--help", "-h"}) {
      ToolRun run = RunTool(tool.path, {help});
      EXPECT_EQ(run.exitCode, 0) << run.err;
      EXPECT_EQ(run.out.rfind(std::string("Usage: ") + tool.name + " ", 0), 0u) << run.out;
      EXPECT_NE(run.out.find("  --version "), std::string::npos) << run.out;
      EXPECT_EQ(run.err, "");
    }
    ToolRun version = RunTool(tool.path, {"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(FirstLine(version.out),
              std::string(tool.name) + " (korvane) " + toolcli::PackageVersion());
  }
}

TEST(Conventions, UnknownOptionsAreUsageErrors) {
  for (const Tool& tool : kTools) {
    for (const char* wrong : {"--bogus", "--bogus=1", "-Q"}) {
      SCOPED_TRACE(std::string(tool.name) + " " + wrong);
      ToolRun run = RunTool(tool.path, {wrong});
      EXPECT_EQ(run.exitCode, 2);
      std::string option = wrong;
      option = option.substr(0, option.find('='));
      EXPECT_EQ(run.err, std::string(tool.name) + ": unknown option " + option + "\nTry '" +
                             tool.name + " --help'.\n");
      EXPECT_EQ(run.out, "");
    }
  }
}

TEST(Conventions, BadAndMissingValuesNameTheOption) {
  struct {
    const char* path;
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {KORVANE_POLL_PATH, {"--units", "0", "1:5"}, "--units: a whole number 1-255, not '0'"},
      {KORVANE_POLL_PATH, {"--units=0", "1:5"}, "--units: a whole number 1-255, not '0'"},
      {KORVANE_POLL_PATH, {"1:5", "--port"}, "--port needs a value: PORT"},
      {KORVANE_SIM_PATH, {"--seed", "x"}, "--seed: a whole number 0-4294967295, not 'x'"},
      {KORVANE_SIM_PATH, {"--seed=x"}, "--seed: a whole number 0-4294967295, not 'x'"},
      {KORVANE_SIM_PATH, {"--fault=nosuch"}, "--fault: unknown fault 'nosuch'"},
      {KORVANE_SIM_PATH, {"--listen"}, "--listen needs a value: HOST:PORT"},
      {KORVANE_INFO_PATH, {"--driver"}, "--driver needs a value: PATH"},
      {KORVANE_DBF_PATH, {"dump"}, "DATABASE is required"},
      {KORVANE_DBF_PATH, {}, "no command given"},
      {KORVANE_DBF_PATH, {"dump", "--strict", "k.dbf"}, "unknown option --strict"},
      {KORVANE_DBF_PATH, {"dump", "a.dbf", "b.dbf"}, "unexpected argument 'b.dbf'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + (c.args.empty() ? std::string() : " " + c.args[0]));
    ToolRun run = RunTool(c.path, c.args);
    EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
  }
}

std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Conventions, ValueAfterEqualsSignOrAsTheNextWord) {
  const std::string db = std::string(KORVANE_BINARY_DIR) + "/examples/korvane.dbf";
  ToolRun joined = RunTool(KORVANE_DBF_PATH, {"dump", "--output=joined.txt", db});
  ToolRun split = RunTool(KORVANE_DBF_PATH, {"dump", db, "-o", "split.txt"});
  EXPECT_EQ(joined.exitCode, 0) << joined.err;
  EXPECT_EQ(split.exitCode, 0) << split.err;
  EXPECT_NE(Read("joined.txt").find("SP%u.%u"), std::string::npos);
  EXPECT_EQ(Read("joined.txt"), Read("split.txt"));

  ToolRun a = RunTool(KORVANE_INFO_PATH, {"--port=loop:conventions"});
  ToolRun b = RunTool(KORVANE_INFO_PATH, {"--port", "loop:conventions"});
  EXPECT_EQ(a.exitCode, 0) << a.err;
  EXPECT_NE(a.out.find(" on loop:conventions, InitChannel result 0"), std::string::npos) << a.out;
  EXPECT_EQ(a.out, b.out);
}

}  // namespace
