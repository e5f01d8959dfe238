// The parameter model the units are built from: a korvane.dbf read with
// shapelib, rows sorted by sub-index, blocks laid out by data-type sizes.
#include "korvane_sim/database.h"

#include <gtest/gtest.h>
#include <shapefil.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

using namespace korvane_sim;
namespace fs = std::filesystem;

namespace {

// Writes a dBASE file with the given fields and rows, as a test fixture.
fs::path WriteDbf(const std::string& name, const std::vector<std::string>& fields,
                  const std::vector<std::vector<std::string>>& rows) {
  const fs::path path = fs::temp_directory_path() /
                        ("korvane_sim_" + std::to_string(::getpid()) + "_" + name + ".dbf");
  DBFHandle dbf = DBFCreate(path.string().c_str());
  for (const auto& f : fields) DBFAddField(dbf, f.c_str(), FTString, 24, 0);
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t f = 0; f < rows[r].size(); ++f) {
      DBFWriteStringAttribute(dbf, static_cast<int>(r), static_cast<int>(f), rows[r][f].c_str());
    }
  }
  DBFClose(dbf);
  return path;
}

TEST(SimDatabase, ReadsADbfAndLaysOutTheBlocks) {
  // Out of order on purpose; the extra field is not read.
  const fs::path path = WriteDbf("layout", {"NOTE", "UNIT_TYPE", "TEMPLATE"},
                                 {{"x", "0x0C0260", ""},
                                  {"x", "0x7F0C0013", "AB%u.%u"},
                                  {"x", "0x0C0120", "ignored"},
                                  {"x", "0x800000", "UNIT%u"},
                                  {"x", "0x800193", ""}});
  const Database db = Database::LoadDbf(path);
  fs::remove(path);
  const IndexLayout* i12 = db.Find(12);
  ASSERT_NE(i12, nullptr);
  ASSERT_EQ(i12->parameters.size(), 3u);
  struct Expect {
    uint8_t sub, type, format;
    size_t offset, size;
  };
  const Expect expect[] = {{0, 1, 3, 0, 8}, {1, 2, 0, 8, 6}, {2, 6, 0, 14, 2}};
  for (size_t i = 0; i < 3; ++i) {
    const Parameter& p = i12->parameters[i];
    EXPECT_EQ(p.subIndex, expect[i].sub);
    EXPECT_EQ(p.dataType, expect[i].type);
    EXPECT_EQ(p.textFormat, expect[i].format);
    EXPECT_EQ(p.offset, expect[i].offset);
    EXPECT_EQ(p.size, expect[i].size);
  }
  EXPECT_EQ(i12->blockSize, 16u);
  EXPECT_EQ(i12->prefix, "AB");
  EXPECT_EQ(db.Find(128)->blockSize, 23u);  // text 18 + time 5
  EXPECT_EQ(db.Find(128)->prefix, "UNIT");
  EXPECT_TRUE(db.warnings().empty());
}

TEST(SimDatabase, RefusesFilesItCannotUse) {
  EXPECT_THROW(Database::LoadDbf("/nonexistent/korvane.dbf"), DatabaseError);
  const fs::path noField = WriteDbf("nofield", {"TEMPLATE"}, {{"AB%u"}});
  EXPECT_THROW(Database::LoadDbf(noField), DatabaseError);
  fs::remove(noField);
  const fs::path noRows = WriteDbf("norows", {"UNIT_TYPE"}, {{"nonsense"}});
  EXPECT_THROW(Database::LoadDbf(noRows), DatabaseError);
  fs::remove(noRows);
}

TEST(SimDatabase, ReadsOnlyTheRecordsTheFileHolds) {
  // Bytes 4-7 of the header claim 1,000 or 0x7FFFFFFF records over three:
  // the three are read, at once, and a warning says what the header claimed.
  for (uint32_t claimed : {1000u, 0x7FFFFFFFu}) {
    SCOPED_TRACE(claimed);
    const fs::path path = WriteDbf("claims", {"UNIT_TYPE", "TEMPLATE"},
                                   {{"0x0C0013", "AB%u.%u"}, {"0x0C0120", ""}, {"0x0C0260", ""}});
    {
      std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(4);
      for (int shift = 0; shift < 32; shift += 8) f.put(static_cast<char>(claimed >> shift));
    }
    const Database db = Database::LoadDbf(path);
    fs::remove(path);
    ASSERT_EQ(db.indices().size(), 1u);
    EXPECT_EQ(db.Find(12)->parameters.size(), 3u);
    EXPECT_EQ(db.Find(12)->blockSize, 16u);
    ASSERT_EQ(db.warnings().size(), 1u);
    EXPECT_EQ(db.warnings()[0], "the header counts " + std::to_string(claimed) +
                                    " records, the file holds 3; only those are read");
  }
}

TEST(SimDatabase, RefusesAFieldRunningPastTheRecordInOneLine) {
  const fs::path path = WriteDbf("fieldpast", {"UNIT_TYPE", "TEMPLATE"}, {{"0x0C0013", "AB%u.%u"}});
  {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(10);  // the record length, little-endian: less than UNIT_TYPE's
    f.put(5);
    f.put(0);
  }
  try {
    Database::LoadDbf(path);
    ADD_FAILURE() << "the database loaded";
  } catch (const DatabaseError& e) {
    EXPECT_STREQ(e.what(), ("cannot open the database " + path.string() +
                            ": field UNIT_TYPE runs past the record (5 bytes)")
                               .c_str());
  }
  fs::remove(path);
}

TEST(SimDatabase, UnitTypeTextsAreReadAsTheDriverReadsThem) {
  // Only "0x" and one to eight hex digits make a row, as in the driver; the
  // others are skipped with their row number.
  const Database db = Database::FromRows({
      {"0x0C0013", "AB%u.%u"},
      {"0x-1", ""},
      {"0x1FFFFFFFFF", ""},
      {"0x010033garb", "GB%u"},
      {"0x0x010033", "XX%u"},
      {"0x", ""},
      {" 0x0C0113 ", ""},  // blanks around the text are not part of it
      {"0x000C0213", ""},
  });
  ASSERT_EQ(db.indices().size(), 1u);
  EXPECT_EQ(db.Find(12)->parameters.size(), 3u);
  EXPECT_EQ(db.Find(12)->prefix, "AB");
  EXPECT_EQ(db.Find(255), nullptr);
  EXPECT_EQ(db.Find(1), nullptr);
  EXPECT_EQ(db.Find(0), nullptr);
  const std::string tail = "' is not 0x and 1-8 hex digits; row skipped";
  EXPECT_EQ(db.warnings(), (std::vector<std::string>{
                               "row 2: UNIT_TYPE '0x-1" + tail,
                               "row 3: UNIT_TYPE '0x1FFFFFFFFF" + tail,
                               "row 4: UNIT_TYPE '0x010033garb" + tail,
                               "row 5: UNIT_TYPE '0x0x010033" + tail,
                               "row 6: UNIT_TYPE '0x" + tail,
                           }));
}

TEST(SimDatabase, LeadingZerosCountForNothingAsInTheDriver) {
  // The driver reads "0x" and any digits whose number fits 32 bits: leading
  // zeros do not count towards the eight digits.
  const Database db = Database::FromRows({
      {"0x0000070033", "AB%u"},
      {"0x00FFFF00F0", ""},    // bits 24-31 are ignored: index 255
      {"0x000100000000", ""},  // 33 bits: skipped
  });
  EXPECT_EQ(db.indices().size(), 2u);
  ASSERT_NE(db.Find(7), nullptr);
  EXPECT_EQ(db.Find(7)->prefix, "AB");
  ASSERT_NE(db.Find(255), nullptr);
  EXPECT_EQ(db.Find(255)->parameters.at(0).dataType, 15);
  EXPECT_EQ(db.warnings(), (std::vector<std::string>{"row 3: UNIT_TYPE '0x000100000000' is not "
                                                     "0x and 1-8 hex digits; row skipped"}));
}

TEST(SimDatabase, RowsAndTemplates) {
  const Database db = Database::FromRows({
      {"0x010000", "%u.%u"},             // empty prefix
      {"0x020000", "SIXTEEN-CHARS%uX"},  // 16 characters: no prefix
      {"0x030000", "PLAIN"},             // no '%': all of it
      {"0x0402A0", ""},                  // gap: sub-index 2 without 1
      {"0x05", ""},                      // index 0, sub-index 0
      {"0X050000", ""},                  // upper-case X is not the form
      {"bad", ""},
  });
  EXPECT_EQ(db.Find(1)->prefix, "");
  EXPECT_EQ(db.Find(2)->prefix, "");
  EXPECT_EQ(db.Find(3)->prefix, "PLAIN");
  EXPECT_EQ(db.Find(4, 2)->dataType, 10);
  EXPECT_EQ(db.Find(4)->blockSize, 0u);
  EXPECT_EQ(db.Find(0, 0)->textFormat, 5);
  EXPECT_EQ(db.Find(5), nullptr);
  // The gap and the two unreadable rows.
  EXPECT_EQ(db.warnings().size(), 3u);
}

}  // namespace
