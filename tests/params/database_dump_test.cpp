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
    ASSERT_EQ(RunTool("dump '" + path + "'", &output), 0) << output.substr(0, 2000);
    EXPECT_NE(output.find(": 3 rows, in file order."), std::string::npos) << output;
    EXPECT_NE(output.find("  12     2    6     0       # offset 14, 2 bytes\n"), std::string::npos)
        << output;
    EXPECT_NE(output.find(c.note), std::string::npos) << output;
    EXPECT_EQ(output.find("fread"), std::string::npos) << output.substr(0, 2000);
    EXPECT_LT(output.size(), 1000u);
  }
}

}  // namespace
