// The dBASE services over a small table written here with shapelib.
#include <shapefil.h>
#include <sys/stat.h>

#include "host_fixture.h"

namespace {

class DbfTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    service = hostcomm::ServiceFunction();
    dir = OwnName("");
    ::mkdir(dir.c_str(), 0755);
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

  HostService service;
  std::string dir;
};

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
