// The tag list: what a good list gives, and each kind of mistake reported
// with its line, the good rows notwithstanding.
#include "tags/tag_list.h"

#include <gtest/gtest.h>

#include <sstream>

#include "gateway_fixture.h"

namespace gatewaytest {
namespace {

using gateway::ReadTagList;

const char* const kHeader =
    "name,unit,point,type,engineering unit,scale,offset,deadband,interval,writable,description\n";

std::optional<poll::UnitTypes> Types() {
  std::string error;
  return poll::UnitTypes::Load(SampleDatabase(), &error, true);
}

TEST(TagList, ReadsEveryColumnQuotesCommentsAndBlankLines) {
  auto types = Types();
  ASSERT_TRUE(types);
  std::istringstream in(
      std::string("# a comment\n\n") + kHeader +
      "room_sp, 1:5, SP1.1, real, °C, 0.5, -2, 0.25, 2.5, yes, \"Set, \"\"point\"\"\"\n"
      "   # indented comment\n"
      "name,1:5g,[3]01.0,text:16,,,,,,no,\n");
  auto list = ReadTagList(in, "t.csv", &*types);
  ASSERT_TRUE(list.errors.empty()) << list.errors[0];
  ASSERT_EQ(list.tags.size(), 2u);
  const gateway::Tag& a = list.tags[0];
  EXPECT_EQ(a.name, "room_sp");
  EXPECT_EQ(a.unit, "1:5");
  EXPECT_EQ((a.point), (poll::Point{1, 0, 1}));
  EXPECT_EQ(a.type.kind, poll::ValueKind::Real);
  EXPECT_EQ(a.engineeringUnit, "°C");
  EXPECT_EQ(a.scale, 0.5);
  EXPECT_EQ(a.offset, -2);
  EXPECT_EQ(a.deadband, 0.25);
  EXPECT_EQ(a.intervalSeconds, 2.5);
  EXPECT_TRUE(a.writable);
  EXPECT_EQ(a.description, "Set, \"point\"");
  EXPECT_EQ(a.line, 4);
  const gateway::Tag& b = list.tags[1];
  EXPECT_EQ((b.point), (poll::Point{3, 0, 0}));
  EXPECT_EQ(b.type.textSize, 16);
  EXPECT_EQ(b.scale, 1);
  EXPECT_EQ(b.intervalSeconds, 1);
  EXPECT_FALSE(b.writable);
  EXPECT_EQ(b.line, 6);
}

TEST(TagList, ColumnsInAnyOrderAndOnlyTheNeededOnes) {
  std::istringstream in("Type,Point,Unit,Name\nreal,[1]01.0,1:5,a\n");
  auto list = ReadTagList(in, "t.csv", nullptr);
  ASSERT_TRUE(list.errors.empty()) << list.errors[0];
  ASSERT_EQ(list.tags.size(), 1u);
  EXPECT_EQ(list.tags[0].name, "a");
  EXPECT_EQ(list.tags[0].unit, "1:5");
}

struct BadRow {
  const char* row;
  const char* error;  // what the line's error says
};

class TagListMistakes : public ::testing::TestWithParam<BadRow> {};

TEST_P(TagListMistakes, AreReportedWithTheirLineAndTheOtherRowsStillChecked) {
  auto types = Types();
  ASSERT_TRUE(types);
  // The bad row is line 3, between two good ones; a second copy of it on
  // line 5 is reported too.
  const std::string bad = GetParam().row;
  std::istringstream in(std::string(kHeader) + "good1,1:5,SP1.0,real,,,,,,,\n" + bad + "\n" +
                        "good2,1:5,SP1.1,real,,,,,,,\n" + bad + "\n");
  auto list = ReadTagList(in, "t.csv", &*types);
  ASSERT_EQ(list.errors.size(), 2u) << (list.errors.empty() ? "" : list.errors[0]);
  EXPECT_EQ(list.errors[0].rfind("t.csv:3: ", 0), 0u) << list.errors[0];
  EXPECT_NE(list.errors[0].find(GetParam().error), std::string::npos) << list.errors[0];
  EXPECT_EQ(list.errors[1].rfind("t.csv:5: ", 0), 0u) << list.errors[1];
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TagListMistakes,
    ::testing::Values(BadRow{"bad name,1:5,SP1.0,real,,,,,,,", "name \"bad name\""},
                      BadRow{"a/b,1:5,SP1.0,real,,,,,,,", "name \"a/b\""},
                      BadRow{"x,1-5,SP1.0,real,,,,,,,", "unit \"1-5\""},
                      BadRow{"x,1:5,QQ9.9,real,,,,,,,", "QQ9.9"},
                      BadRow{"x,1:5,SP1.0,quad,,,,,,,", "quad"},
                      BadRow{"x,1:5,SP1.0,real,,abc,,,,,", "scale \"abc\" is not a number"},
                      BadRow{"x,1:5,SP1.0,real,,0,,,,,", "scale 0"},
                      BadRow{"x,1:5,SP1.0,real,,,nan,,,,", "offset \"nan\""},
                      BadRow{"x,1:5,SP1.0,real,,,,-1,,,", "deadband below 0"},
                      BadRow{"x,1:5,SP1.0,real,,,,,0,,", "interval outside"},
                      BadRow{"x,1:5,SP1.0,real,,,,,,maybe,", "writable \"maybe\""},
                      BadRow{"x,1:5,SP1.0,hex,,,,,,yes,", "read only"},
                      BadRow{"x,1:5,SP1.0,real", "4 fields where the header has 11"},
                      BadRow{"x,1:5,SP1.0,real,,,,,,,\"open", "quote is not closed"},
                      BadRow{"good1,1:5,SP1.0,real,,,,,,,", "named twice"}));

TEST(TagList, ABadHeaderStopsTheList) {
  for (const char* header :
       {"name,unit,point\n", "name,unit,point,type,colour\n", "name,unit,point,type,name\n"}) {
    std::istringstream in(std::string(header) + "a,1:5,[1]01.0,real\n");
    auto list = ReadTagList(in, "t.csv", nullptr);
    ASSERT_EQ(list.errors.size(), 1u) << header;
    EXPECT_EQ(list.errors[0].rfind("t.csv:1: header row: ", 0), 0u) << list.errors[0];
    EXPECT_TRUE(list.tags.empty());
  }
  std::istringstream empty("# nothing\n\n");
  auto list = ReadTagList(empty, "t.csv", nullptr);
  ASSERT_EQ(list.errors.size(), 1u);
  EXPECT_EQ(list.errors[0], "t.csv: no header row");
}

TEST(TagList, ALineTooLongIsAMistakeNotABufferRun) {
  std::istringstream in(std::string(kHeader) + std::string(100000, 'x') + "\n");
  auto list = ReadTagList(in, "t.csv", nullptr);
  ASSERT_EQ(list.errors.size(), 1u);
  EXPECT_NE(list.errors[0].find("t.csv:2: line longer than"), std::string::npos);
}

}  // namespace
}  // namespace gatewaytest
