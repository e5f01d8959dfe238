// korvane-dbf dump over databases whose header does not match the file.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "database_dir.h"

namespace {

// Sets bytes 4-7 of the header, the record count.
void ClaimRecords(const std::string& path, uint32_t count) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(4);
  for (int shift = 0; shift < 32; shift += 8) f.put(static_cast<char>(count >> shift));
}

TEST(DatabaseDump, ReadsOnlyTheRecordsTheFileHolds) {
  // Three rows under a header count of 1,000 or 0x7FFFFFFF: the dump shows
  // the three and says how many the header counts beyond them.
  const struct {
    uint32_t claimed;
    const char* note;
  } cases[] = {
      {1000, "# the header counts 997 more records than the file holds"},
      {0x7FFFFFFF, "# the header counts 2147483644 more records than the file holds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.claimed);
    DatabaseDir dir("dump");
    ASSERT_TRUE(dir.Write("12 0 1 3 AB%u.%u\n12 1 2 0\n12 2 6 0\n"));
    const std::string path = dir.path() + "/korvane.dbf";
    ClaimRecords(path, c.claimed);
    std::string output;
    ASSERT_EQ(RunTool({"dump", path}, &output), 0) << output.substr(0, 2000);
    EXPECT_NE(output.find(": 3 rows, in file order."), std::string::npos) << output;
    EXPECT_NE(output.find("  12     2    6     0       # offset 14, 2 bytes\n"), std::string::npos)
        << output;
    EXPECT_NE(output.find(c.note), std::string::npos) << output;
    EXPECT_EQ(output.find("fread"), std::string::npos) << output.substr(0, 2000);
    EXPECT_LT(output.size(), 1000u);
  }
}

TEST(DatabaseDump, ShowsTheRowsTheDriverLeavesOut) {
  // Index 30 holds fifteen texts of 18 bytes: the fifteenth would end past
  // byte 255. A raw UNIT_TYPE with characters behind its digits is skipped.
  std::string description = "30 0 0 0 T%u\n";
  for (int sub = 1; sub < 15; ++sub) description += "30 " + std::to_string(sub) + " 0 0\n";
  description += "raw 0x010033garb GB%u\n";
  DatabaseDir dir("cut");
  std::string messages;
  ASSERT_TRUE(dir.Write(description, &messages)) << messages;
  EXPECT_NE(messages.find(":15: warning: index 30 has a block of 270 bytes; the driver leaves out "
                          "sub-index 14 and the rows after it, which would end past byte 255"),
            std::string::npos)
      << messages;
  EXPECT_NE(messages.find(":16: warning: UNIT_TYPE \"0x010033garb\" is not 0x and a 32-bit "
                          "hexadecimal number; the driver skips the row"),
            std::string::npos)
      << messages;

  std::string output;
  ASSERT_EQ(RunTool({"dump", dir.path() + "/korvane.dbf"}, &output), 0) << output;
  EXPECT_NE(output.find("  30     13   0     0       # offset 234, 18 bytes\n"), std::string::npos)
      << output;
  EXPECT_NE(output.find("  30     14   0     0       # left out by the driver: past byte 255 of "
                        "the block\n"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("  raw 0x010033garb GB%u  # not read by the driver\n"), std::string::npos)
      << output;
  EXPECT_NE(output.find("#   30     14          252    \"T\"\n"), std::string::npos) << output;
}

}  // namespace
