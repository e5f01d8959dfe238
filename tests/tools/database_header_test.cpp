// A unit-type database whose header counts far more records than the file
// holds: the tools that read it say so in one line naming the file, and end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dbf_file.h"
#include "run_tool.h"

namespace {

// Writes a database of two records and sets width bytes of its header at
// offset to value, little-endian.
std::string DatabaseWith(const char* name, size_t offset, size_t width, uint32_t value) {
  const std::string path = name + std::string("-") + std::to_string(::getpid()) + ".dbf";
  std::string error;
  EXPECT_TRUE(korvane_dbf::WriteDatabase(path, {{"0x0C0013", "SP%u.%u"}, {"0x0C0113", ""}}, &error))
      << error;
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(static_cast<std::streamoff>(offset));
  for (size_t shift = 0; shift < 8 * width; shift += 8)
    file.put(static_cast<char>((value >> shift) & 0xFF));
  return path;
}

// The record count, after the version and the date.
std::string DatabaseClaiming(uint32_t records) { return DatabaseWith("claims", 4, 4, records); }

TEST(DatabaseHeader, ACountPastTheFileEndsTheToolWithOneLine) {
  const std::string db = DatabaseClaiming(0x7FFFFFFF);
  const struct {
    const char* name;
    std::string path;
    std::vector<std::string> args;
    int exit;
  } cases[] = {
      {"korvane-decode", KORVANE_DECODE_PATH, {"--db", db}, 1},
      {"korvane-poll",
       KORVANE_POLL_PATH,
       {"--speed", "0", "--db", db, "--port", "sim", "1:5", "SP1.0"},
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run = RunTool(c.path, c.args);
    EXPECT_EQ(run.exitCode, c.exit);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err.substr(0, 400);
    EXPECT_NE(run.err.find(db), std::string::npos) << run.err.substr(0, 400);
    EXPECT_NE(run.err.find("2147483647 records"), std::string::npos) << run.err.substr(0, 400);
    EXPECT_EQ(run.out, "");
  }
  std::remove(db.c_str());
}

TEST(DatabaseHeader, AFieldPastTheRecordEndsTheToolWithOneLine) {
  // The record length cut to 5 bytes, less than the UNIT_TYPE field's 10.
  const std::string db = DatabaseWith("fieldpast", 10, 2, 5);
  const struct {
    const char* name;
    std::string path;
    std::vector<std::string> args;
    int exit;
  } cases[] = {
      {"korvane-decode", KORVANE_DECODE_PATH, {"--db", db}, 1},
      {"korvane-poll",
       KORVANE_POLL_PATH,
       {"--speed", "0", "--db", db, "--port", "sim", "1:5", "SP1.0"},
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run = RunTool(c.path, c.args);
    EXPECT_EQ(run.exitCode, c.exit);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err.substr(0, 400);
    EXPECT_NE(run.err.find(db + " as a dBASE file: field UNIT_TYPE runs past the record (5 bytes)"),
              std::string::npos)
        << run.err.substr(0, 400);
    EXPECT_EQ(run.out, "");
  }
  std::remove(db.c_str());
}

}  // namespace
