// Script lines: each command with its arguments, the '&' mark, comments and
// quotes, and the lines that must be refused.
#include "modes/script.h"

#include <gtest/gtest.h>

namespace poll {
namespace {

UnitTypes Types() { return UnitTypes::FromRows({{"0x0C0013", "AB%u.%u"}, {"0x0C0113", ""}}); }

ScriptCommand Parse(const std::string& line) {
  UnitTypes types = Types();
  std::string error;
  auto cmd = ParseScriptLine(line, 7, &types, &error);
  EXPECT_TRUE(cmd) << line << ": " << error;
  return cmd.value_or(ScriptCommand{});
}

TEST(ScriptLine, EveryCommand) {
  ScriptCommand open = Parse("open tcp:127.0.0.1:4001");
  EXPECT_EQ(open.op, ScriptOp::Open);
  EXPECT_EQ(open.port, "tcp:127.0.0.1:4001");
  EXPECT_EQ(open.line, 7);
  EXPECT_EQ(Parse("open").port, "");

  ScriptCommand unit = Parse("unit 1:5g");
  EXPECT_EQ(unit.op, ScriptOp::Unit);
  EXPECT_EQ(unit.address, "1:5g");
  EXPECT_FALSE(unit.async);

  ScriptCommand read = Parse("read 1:5 AB1.1 real bs");
  EXPECT_EQ(read.op, ScriptOp::Read);
  EXPECT_EQ(read.point, (Point{12, 0, 1}));
  EXPECT_EQ(read.pointText, "AB1.1");
  EXPECT_EQ(read.type.Name(), "real");
  EXPECT_EQ(read.flags, kFlagWholeBlock | kFlagScanList);

  ScriptCommand write = Parse("write 1:5 [12]02.1 text:20 \"hello \\\"you\\\"\" r &");
  EXPECT_EQ(write.op, ScriptOp::Write);
  EXPECT_EQ(write.point, (Point{12, 1, 1}));
  EXPECT_EQ(write.type.textSize, 20);
  EXPECT_EQ(write.value, "hello \"you\"");
  EXPECT_EQ(write.flags, kFlagPeriodicRefresh);
  EXPECT_TRUE(write.async);

  EXPECT_EQ(Parse("status 1:5&").op, ScriptOp::Status);
  EXPECT_TRUE(Parse("status 1:5&").async);
  ScriptCommand point = Parse("point 1:5 12/3.4");
  EXPECT_EQ(point.op, ScriptOp::Point);
  EXPECT_EQ(point.point, (Point{12, 3, 4}));
  EXPECT_FALSE(Parse("stats").reset);
  EXPECT_TRUE(Parse("stats reset").reset);
  EXPECT_EQ(Parse("stopunit 1:5").op, ScriptOp::StopUnit);
  EXPECT_EQ(Parse("flush").op, ScriptOp::Flush);
  EXPECT_EQ(Parse("wait 1500").ms, 1500u);
  EXPECT_EQ(Parse("sync").op, ScriptOp::Sync);
  EXPECT_EQ(Parse("close # and done").op, ScriptOp::Close);
  EXPECT_EQ(Parse("  read 1:5 AB1.1 int   # trailing comment").flags, 0);
}

TEST(ScriptLine, BlankAndCommentLinesAreNoCommands) {
  UnitTypes types = Types();
  for (const char* line : {"", "   ", "# a comment", "   # indented comment", "\t"}) {
    std::string error = "x";
    EXPECT_FALSE(ParseScriptLine(line, 1, &types, &error)) << line;
    EXPECT_TRUE(error.empty()) << line << ": " << error;
  }
}

TEST(ScriptLine, BadLinesSayWhy) {
  UnitTypes types = Types();
  struct {
    const char* line;
    const char* reason;
  } cases[] = {
      {"frobnicate", "unknown command 'frobnicate'"},
      {"read 1:5 AB1.1", "usage: read ADDRESS POINT TYPE [FLAGS]"},
      {"read 1:5 AB1.1 int b extra", "usage: read"},
      {"write 1:5 AB1.1 int", "usage: write ADDRESS POINT TYPE VALUE [FLAGS]"},
      {"read 1:5 ZZ1.1 int", "no index has the prefix 'ZZ'"},
      {"read 1:5 AB0.1 int", "group counted from 1"},
      {"read 1-5 AB1.1 int", "bad unit address '1-5'"},
      {"read 1:5 AB1.1 float", "bad value type 'float'"},
      {"read 1:5 AB1.1 int bx", "bad point flag 'x'"},
      {"write 1:5 AB1.1 int 70000", "bad value '70000'"},
      {"write 1:5 AB1.1 text \"open", "unterminated quote"},
      {"wait", "usage: wait MS"},
      {"wait soon", "usage: wait MS"},
      {"wait -5", "usage: wait MS"},
      {"stats now", "usage: stats [reset]"},
      {"flush &", "'&' belongs to unit, read, write and status"},
      {"close now", "usage: close"},
      {"&", "'&' without a command"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseScriptLine(c.line, 3, &types, &error)) << c.line;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.line << " -> " << error;
  }
}

TEST(ScriptLine, AmpersandInsideQuotesIsPartOfTheValue) {
  ScriptCommand w = Parse("write 1:5 AB1.1 text \"R&\"");
  EXPECT_EQ(w.value, "R&");
  EXPECT_FALSE(w.async);
}

}  // namespace
}  // namespace poll
