// The dBASE services over a small table written here with shapelib.
#include <shapefil.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "host_fixture.h"

namespace {

class DbfTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    service = hostcomm::ServiceFunction();
    dir = OwnName("");
    ::mkdir(dir.c_str(), 0755);
    WriteTable();
  }
  // Four records, the third deleted.
  void WriteTable() {
    DBFHandle dbf = DBFCreate((dir + "/korvane.dbf").c_str());
    ASSERT_NE(dbf, nullptr);
    ASSERT_EQ(DBFAddField(dbf, "UNIT_TYPE", FTString, 12, 0), 0);
    ASSERT_EQ(DBFAddField(dbf, "TEMPLATE", FTString, 20, 0), 1);
    const char* rows[][2] = {
        {"0x0C0013", "AB%U.%U"}, {"0x0C0113", ""}, {"0x0D0000", "deleted"}, {"0x0D0010", "CD%u"}};
    for (int r = 0; r < 4; ++r) {
      DBFWriteStringAttribute(dbf, r, 0, rows[r][0]);
      DBFWriteStringAttribute(dbf, r, 1, rows[r][1]);
    }
    DBFMarkRecordDeleted(dbf, 2, 1);
    DBFClose(dbf);
  }
  int16_t Open(const std::string& file) {
    const std::string path = dir + file;
    int16_t handle = -1;
    EXPECT_EQ(service(kSvcDbOpen, &handle, 0, path.c_str()), 0) << path;
    return handle;
  }
  std::string Field(int16_t handle, const char* name) {
    const char* text = nullptr;
    if (service(kSvcDbGetField, handle, name, &text) != 0) return "<none>";
    return text;
  }

  // Sets the header's record count (bytes 4-7).
  void ClaimRecords(uint32_t count) {
    std::fstream f(dir + "/korvane.dbf", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(4);
    const char bytes[4] = {static_cast<char>(count), static_cast<char>(count >> 8),
                           static_cast<char>(count >> 16), static_cast<char>(count >> 24)};
    f.write(bytes, sizeof bytes);
  }
  // Cuts the file to its header and `records` records.
  void CutTo(double records) {
    const std::string path = dir + "/korvane.dbf";
    DBFHandle dbf = DBFOpen(path.c_str(), "rb");
    ASSERT_NE(dbf, nullptr);
    const double size = dbf->nHeaderLength + records * dbf->nRecordLength;
    DBFClose(dbf);
    std::filesystem::resize_file(path, static_cast<uintmax_t>(size));
  }
  std::vector<std::string> Walk(int16_t h) {
    std::vector<std::string> rows;
    for (int32_t rc = service(kSvcDbFirst, h); rc == 0; rc = service(kSvcDbNext, h)) {
      rows.push_back(Field(h, "UNIT_TYPE"));
    }
    return rows;
  }

  HostService service;
  std::string dir;
};

TEST_F(DbfTest, OnlyTheRecordsTheFileHoldsAreCounted) {
  // The header claims more records than the file holds, or the file ends
  // inside a record: the count and the walk stop at the last whole record,
  // with one line in the log and no report of a failed read.
  const std::vector<std::string> all = {"0x0C0013", "0x0C0113", "0x0D0010"};
  const struct {
    const char* what;
    uint32_t claimed;
    double records;  // records left in the file; < 0: the file as written
    int32_t count;
    std::vector<std::string> rows;
  } cases[] = {
      {"the count the file holds", 4, -1, 3, all},
      {"a thousand", 1000, -1, 3, all},
      {"the largest count", 0x7FFFFFFF, -1, 3, all},
      {"a file cut inside the fourth record", 4, 3.5, 2, {"0x0C0013", "0x0C0113"}},
      {"a file cut behind the header", 4, 0, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteTable();
    if (c.records >= 0) CutTo(c.records);
    ClaimRecords(c.claimed);
    log_.clear();
    const int16_t h = Open("/korvane.dbf");
    int32_t count = -1;
    service(kSvcDbRecordCount, h, &count);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(Walk(h), c.rows);
    EXPECT_NE(service(kSvcDbNext, h), 0);
    EXPECT_EQ(Field(h, "UNIT_TYPE"), "<none>");
    service(kSvcDbClose, h);
    EXPECT_FALSE(Logged("dBASE:")) << log_.front();
    EXPECT_EQ(log_.size(), c.claimed == 4 && c.records < 0 ? 0u : 1u);
  }
}

TEST_F(DbfTest, ARecordThatCannotBeReadIsAFailedRead) {
  // A table of 3000 records loses all but 1000 after the open (far enough
  // behind what the open has buffered): positioning on record 1001 still
  // succeeds, but its field answers a failure instead of an empty text, and
  // the failed read is logged.
  const std::string path = dir + "/long.dbf";
  DBFHandle dbf = DBFCreate(path.c_str());
  ASSERT_NE(dbf, nullptr);
  ASSERT_EQ(DBFAddField(dbf, "UNIT_TYPE", FTString, 12, 0), 0);
  for (int r = 0; r < 3000; ++r) DBFWriteStringAttribute(dbf, r, 0, "0x0C0013");
  DBFClose(dbf);
  const int16_t h = Open("/long.dbf");
  std::filesystem::resize_file(path, std::filesystem::file_size(path) - 2000 * 13 - 1);
  log_.clear();
  int read = 0;
  int32_t rc = service(kSvcDbFirst, h);
  for (; rc == 0 && Field(h, "UNIT_TYPE") == "0x0C0013"; rc = service(kSvcDbNext, h)) ++read;
  EXPECT_EQ(read, 1000);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(Field(h, "UNIT_TYPE"), "<none>");
  EXPECT_TRUE(Logged("dBASE:"));
  service(kSvcDbClose, h);
}

TEST_F(DbfTest, WalksTheLiveRecords) {
  const int16_t h = Open("\\korvane.dbf");  // the driver's separators
  int32_t count = -1;
  service(kSvcDbRecordCount, h, &count);
  EXPECT_EQ(count, 3);

  std::vector<std::string> rows;
  for (int32_t rc = service(kSvcDbFirst, h); rc == 0; rc = service(kSvcDbNext, h)) {
    rows.push_back(Field(h, "UNIT_TYPE") + "|" + Field(h, "TEMPLATE"));
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"0x0C0013|AB%U.%U", "0x0C0113|", "0x0D0010|CD%u"}));
  EXPECT_NE(service(kSvcDbNext, h), 0);  // stays past the end
  EXPECT_EQ(Field(h, "UNIT_TYPE"), "<none>");
  service(kSvcDbClose, h);
  EXPECT_NE(service(kSvcDbFirst, h), 0);
}

TEST_F(DbfTest, TextsStayValidUntilTheNextPositioningCall) {
  const int16_t h = Open("/korvane.dbf");
  ASSERT_EQ(service(kSvcDbFirst, h), 0);
  const char* unitType = nullptr;
  const char* text = nullptr;
  ASSERT_EQ(service(kSvcDbGetField, h, "UNIT_TYPE", &unitType), 0);
  ASSERT_EQ(service(kSvcDbGetField, h, "TEMPLATE", &text), 0);
  ASSERT_EQ(service(kSvcDbGetField, h, "UNIT_TYPE", &text), 0);
  EXPECT_STREQ(unitType, "0x0C0013");
  EXPECT_EQ(service(kSvcDbGetField, h, "NO_FIELD", &text), 1);
  service(kSvcDbClose, h);
}

// A table served from memory is read as the file was, records beyond what
// the bytes hold left out, and the file system is not looked at: the file
// is gone, and a table of the same name that is no longer served fails.
TEST_F(DbfTest, ATableServedFromMemoryIsReadWithoutTheFile) {
  ClaimRecords(9);
  std::ifstream in(dir + "/korvane.dbf", std::ios::binary);
  const hostcomm::Bytes bytes((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
  in.close();
  std::filesystem::remove(dir + "/korvane.dbf");
  hostcomm::ServeFromMemory(dir + "/korvane.dbf", bytes);
  const int16_t h = Open("\\korvane.dbf");
  int32_t count = -1;
  service(kSvcDbRecordCount, h, &count);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(Walk(h), (std::vector<std::string>{"0x0C0013", "0x0C0113", "0x0D0010"}));
  ASSERT_EQ(service(kSvcDbFirst, h), 0);
  EXPECT_EQ(Field(h, "TEMPLATE"), "AB%U.%U");
  service(kSvcDbClose, h);

  hostcomm::StopServingFromMemory(dir + "/korvane.dbf");
  int16_t handle = -1;
  const std::string path = dir + "/korvane.dbf";
  EXPECT_NE(service(kSvcDbOpen, &handle, 0, path.c_str()), 0);
}

TEST_F(DbfTest, MissingFilesAndBadHandlesFail) {
  int16_t handle = -1;
  const std::string missing = dir + "\\missing.dbf";
  EXPECT_NE(service(kSvcDbOpen, &handle, 0, missing.c_str()), 0);
  EXPECT_EQ(handle, -1);
  int32_t count = 5;
  service(kSvcDbRecordCount, int16_t{42}, &count);
  EXPECT_EQ(count, 0);
  EXPECT_NE(service(kSvcDbFirst, int16_t{42}), 0);
  EXPECT_NE(service(kSvcDbNext, int16_t{42}), 0);
}

}  // namespace
