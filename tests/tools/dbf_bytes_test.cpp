// The unit-type database read from a file's bytes reads as the file does:
// the same rows, deleted ones left out, and only the records the bytes hold.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dbf_file.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> Texts(const std::vector<korvane_dbf::Row>& rows) {
  std::vector<std::string> texts;
  for (const auto& r : rows) texts.push_back(r.unitType + "|" + r.addressTemplate);
  return texts;
}

TEST(DbfBytes, BytesReadAsTheFileTheyCameFrom) {
  const std::string path = "/tmp/korvane-dbf-bytes-" + std::to_string(::getpid()) + ".dbf";
  std::string error;
  const std::vector<korvane_dbf::Row> rows = {
      {"0x0C0013", "AB%u.%u"}, {"0x0C0113", ""}, {"0x200023", "TX%u"}};
  ASSERT_TRUE(korvane_dbf::WriteDatabase(path, rows, &error)) << error;
  const std::string bytes = ReadAll(path);
  std::remove(path.c_str());
  const std::vector<std::string> all = {"0x0C0013|AB%u.%u", "0x0C0113|", "0x200023|TX%u"};

  const struct {
    const char* name;
    size_t cut;  // bytes left out at the end
    std::vector<std::string> texts;
    int missing;
  } cases[] = {
      {"whole", 0, all, 0},
      // The end-of-file byte and then part of the last record.
      {"last record cut", 2, {all[0], all[1]}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<korvane_dbf::Row> read;
    int deleted = -1, missing = -1;
    ASSERT_TRUE(korvane_dbf::ReadDatabaseBytes("memory.dbf", bytes.substr(0, bytes.size() - c.cut),
                                               &read, &deleted, &error, &missing))
        << error;
    EXPECT_EQ(Texts(read), c.texts);
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(missing, c.missing);
  }
  std::vector<korvane_dbf::Row> read;
  int deleted = 0;
  EXPECT_FALSE(
      korvane_dbf::ReadDatabaseBytes("memory.dbf", bytes.substr(0, 10), &read, &deleted, &error));
  EXPECT_EQ(error, "cannot open memory.dbf as a dBASE file");
}

}  // namespace
