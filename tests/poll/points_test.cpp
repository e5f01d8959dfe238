// Point texts: the driver's own forms (with the database's prefixes) and the
// number form, and the texts that must be refused.
#include "points/points.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "points/unit_types.h"
#include "support/unit_type_database.h"

namespace poll {
namespace {

// Rows as a korvane.dbf holds them: UNIT_TYPE and TEMPLATE.
UnitTypes SampleTypes() {
  return UnitTypes::FromRows({
      {"0x0C0013", "AB%u.%u"},  // index 12, prefix AB
      {"0x0C0113", ""},
      {"0x0C0213", ""},
      {"0x150000", "ABC%u.%u"},          // index 21, prefix ABC: longer match wins
      {"0x200000", "SP%u.%u"},           // index 32
      {"0x200000", "XX%u.%u"},           // a second prefix of 32: the first is the one in use
      {"0x300000", "0123456789ABCDEF"},  // 16 characters: no prefix
      {"0x400000", "T2%u.%u"},           // a prefix that ends in a digit
  });
}

TEST(PointText, ParsesEveryForm) {
  UnitTypes types = SampleTypes();
  struct {
    const char* text;
    Point expected;
  } cases[] = {
      {"AB1.2", {12, 0, 2}},
      {"AB01.2", {12, 0, 2}},
      {"AB256.255", {12, 255, 255}},
      {"ab3.0", {12, 2, 0}},
      {"ABC1.4", {21, 0, 4}},
      {"SP2.1", {32, 1, 1}},
      {"[12]01.2", {12, 0, 2}},
      {"[7]05.0", {7, 4, 0}},
      {"[0]1.0", {0, 0, 0}},
      {"[255]256.255", {255, 255, 255}},
      {"12/0.2", {12, 0, 2}},
      {"7/4.0", {7, 4, 0}},
      {"255/255.255", {255, 255, 255}},
      {"T21.3", {64, 0, 3}},
      {"T212.3", {64, 11, 3}},
  };
  for (const auto& c : cases) {
    std::string error;
    auto p = ParsePoint(c.text, &types, &error);
    ASSERT_TRUE(p) << c.text << ": " << error;
    EXPECT_EQ(*p, c.expected) << c.text;
  }
}

TEST(PointText, RefusesBadTextsWithAReason) {
  UnitTypes types = SampleTypes();
  struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {"", "empty"},
      {"AB0.1", "group counted from 1"},  // group 0 in a one-based form
      {"[12]00.2", "group counted from 1"},
      {"AB257.1", "group counted from 1"},
      {"AB1.256", "sub-index 0-255"},
      {"AB1", "PREFIXGROUP.SUB"},
      {"AB1.2x", "PREFIXGROUP.SUB"},
      {"ZZ1.2", "no index has the prefix 'ZZ'"},
      {"XX1.2", "no index has the prefix 'XX'"},  // not the prefix in use
      {"[256]01.2", "index 0-255"},
      {"[12]1.2.3", "bracket form"},
      {"[12", "bracket form"},
      {"12/256.0", "group counted from 0"},
      {"12/0", "INDEX/GROUP.SUB"},
      {"1a/0.1", "INDEX/GROUP.SUB"},
      {"0123456789ABCDEF1.1", "no index has the prefix"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(ParsePoint(c.text, &types, &error)) << c.text;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << " -> " << error;
  }
}

TEST(PointText, PrefixFormNeedsTheDatabase) {
  std::string error;
  EXPECT_FALSE(ParsePoint("AB1.2", nullptr, &error));
  EXPECT_NE(error.find("--db"), std::string::npos) << error;
  auto p = ParsePoint("[12]01.2", nullptr, &error);
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, (Point{12, 0, 2}));
}

TEST(PointText, FormatsAsTheDriverDoes) {
  UnitTypes types = SampleTypes();
  EXPECT_EQ(FormatPoint({12, 0, 3}, &types), "AB1.3");
  EXPECT_EQ(FormatPoint({12, 255, 3}, &types), "AB256.3");
  EXPECT_EQ(FormatPoint({9, 0, 3}, &types), "[9]01.3");  // no prefix: bracket form
  EXPECT_EQ(FormatPoint({9, 11, 0}, &types), "[9]12.0");
  EXPECT_EQ(FormatPoint({48, 0, 1}, &types), "[48]01.1");  // template too long for a prefix
  EXPECT_EQ(FormatPoint({32, 0, 1}, &types), "SP1.1");
}

TEST(PointText, FormattedTextParsesBack) {
  UnitTypes types = SampleTypes();
  for (Point p : {Point{12, 0, 3}, Point{9, 11, 0}, Point{32, 200, 7}, Point{64, 9, 1}}) {
    std::string error;
    auto back = ParsePoint(FormatPoint(p, &types), &types, &error);
    ASSERT_TRUE(back) << FormatPoint(p, &types) << ": " << error;
    EXPECT_EQ(*back, p);
  }
}

// Templates that give two indexes the same prefix, the empty one among them:
// the prefix form would name the other index, so such points are written in
// the bracket form and every point text reads back as its point.
TEST(PointText, SharedPrefixesFallBackToTheBracketForm) {
  const UnitTypes types = UnitTypes::FromRows({
      {"0x0C0013", "AB%u.%u"},
      {"0x280013", "AB%u.%u"},  // index 40, the prefix of index 12 again
      {"0x370070", ""},         // index 55, the empty prefix
      {"0x800013", ""},         // index 128, the empty prefix again
  });
  EXPECT_EQ(FormatPoint({12, 0, 1}, &types), "AB1.1");
  EXPECT_EQ(FormatPoint({40, 0, 1}, &types), "[40]01.1");
  EXPECT_EQ(FormatPoint({55, 0, 0}, &types), "1.0");
  EXPECT_EQ(FormatPoint({128, 0, 1}, &types), "[128]01.1");
  for (Point p : {Point{12, 0, 1}, Point{40, 0, 1}, Point{55, 0, 0}, Point{128, 0, 1}}) {
    std::string error;
    const auto back = ParsePoint(FormatPoint(p, &types), &types, &error);
    ASSERT_TRUE(back) << FormatPoint(p, &types) << ": " << error;
    EXPECT_EQ(*back, p);
  }
}

TEST(PointFlags, LettersAndTheirBits) {
  std::string error;
  EXPECT_EQ(ParseFlags("", &error), 0);
  EXPECT_EQ(ParseFlags("b", &error), kFlagWholeBlock);
  EXPECT_EQ(ParseFlags("s", &error), kFlagScanList);
  EXPECT_EQ(ParseFlags("r", &error), kFlagPeriodicRefresh);
  EXPECT_EQ(ParseFlags("rsb", &error), 7);
  EXPECT_EQ(kFlagWholeBlock, 1);
  EXPECT_EQ(kFlagScanList, 2);
  EXPECT_EQ(kFlagPeriodicRefresh, 4);
  EXPECT_FALSE(ParseFlags("bx", &error));
  EXPECT_NE(error.find("'x'"), std::string::npos);
  EXPECT_EQ(FormatFlags(7), "bsr");
  EXPECT_EQ(FormatFlags(kFlagScanList), "s");
}

TEST(UnitTypeRows, ReadAsTheDriverReadsThem) {
  UnitTypes types = UnitTypes::FromRows({
      {"0x0C0213", ""},
      {"0x7F0C0113", ""},     // bits 24-31 are ignored
      {"0x0C0000", "%u.%u"},  // a template that starts with '%': an empty prefix
      {"junk", ""},
  });
  ASSERT_EQ(types.Parameters().size(), 3u);
  const ParameterInfo* p = types.Find(12, 2);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->dataType, 1);
  EXPECT_EQ(p->textFormat, 3);
  EXPECT_NE(types.Find(12, 1), nullptr);
  EXPECT_EQ(types.Find(12, 3), nullptr);
  // Sorted by index and sub-index whatever the file order.
  EXPECT_EQ(types.Parameters()[0].subIndex, 0);
  EXPECT_EQ(types.Parameters()[2].subIndex, 2);
  EXPECT_EQ(types.PrefixOf(12), "");
  EXPECT_EQ(types.PrefixOf(13), std::nullopt);
}

TEST(UnitTypeRows, OnlyHexDigitsMakeARow) {
  // "0x" and hexadecimal digits whose number fits 32 bits (leading zeros
  // count for nothing), as the driver reads UNIT_TYPE.
  UnitTypes types = UnitTypes::FromRows({
      {"0x0C0013", "AB%u.%u"},
      {"0x-1", ""},
      {"0x1FFFFFFFFF", ""},
      {"0x010033garb", "GB%u.%u"},
      {"0x0x010033", "XX%u.%u"},
      {"0x", ""},
      {"0x0000070033", "ZE%u.%u"},
      {"0x000100000000", ""},
  });
  ASSERT_EQ(types.Parameters().size(), 2u);
  EXPECT_NE(types.Find(12, 0), nullptr);
  EXPECT_NE(types.Find(7, 0), nullptr);
  EXPECT_EQ(types.PrefixOf(7), "ZE");
  EXPECT_EQ(types.Find(255, 255), nullptr);
  EXPECT_EQ(types.Find(1, 0), nullptr);
  EXPECT_EQ(types.PrefixOf(1), std::nullopt);
  EXPECT_EQ(types.PrefixOf(0), std::nullopt);
}

TEST(UnitTypeRows, AHeaderClaimingMoreRecordsThanTheFileHolds) {
  // Bytes 4-7 of the header claim 0x7FFFFFFF records over two: the two are
  // read, at once.
  const std::string dir = std::filesystem::current_path().string();
  ASSERT_TRUE(WriteUnitTypeDatabase(dir, {{12, 0, 1, 3, "AB%u.%u"}, {12, 1, 2, 0, ""}}));
  const std::string path = dir + "/korvane.dbf";
  {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(4);
    for (int i = 0; i < 4; ++i) f.put(static_cast<char>(i < 3 ? 0xFF : 0x7F));
  }
  std::string error;
  std::optional<UnitTypes> types = UnitTypes::Load(path, &error);
  ASSERT_TRUE(types.has_value()) << error;
  EXPECT_EQ(types->Parameters().size(), 2u);
  EXPECT_EQ(types->PrefixOf(12), "AB");
}

}  // namespace
}  // namespace poll
