// The decoder's view of the database: layout by the driver's rules, point
// texts, values by data type, and frames described with them.
#include <gtest/gtest.h>
#include <korvane_decode/describe.h>

#include <cstdio>

namespace {

using korvane_decode::Bytes;
using korvane_decode::ParameterTable;

ParameterTable Table() {
  // Index 1: fixed point (type 3), minutes (type 3, encoding 5 in the
  // attribute byte), on/off (type 6); index 3: a text; index 5 raw records of
  // data types 7 and 8; index 7 without a prefix.
  return ParameterTable::FromRows({
      {"0x010133", ""},
      {"0x010033", "SP%u.%u"},
      {"0x010263", ""},
      {"0x030000", "TX%u.%u"},
      {"0x050070", "RW%u.%u"},
      {"0x050180", ""},
      {"0x070091", "A template of more than 16 characters"},
      {"no number", ""},
  });
}

TEST(ParameterTable, LaysOutBlocksAsTheDriverDoes) {
  const ParameterTable t = Table();
  ASSERT_NE(t.Find(1, 2), nullptr);
  EXPECT_EQ(t.Find(1, 1)->offset, 5u);
  EXPECT_EQ(t.Find(1, 2)->offset, 10u);
  EXPECT_EQ(t.Find(1, 2)->size, 2u);
  EXPECT_EQ(t.BlockSize(1), 12u);
  EXPECT_EQ(t.Find(1, 3), nullptr);
  EXPECT_EQ(t.Find(9, 0), nullptr);
  EXPECT_EQ(korvane_decode::PointText({1, 0, 2}, &t), "SP1.2");
  EXPECT_EQ(korvane_decode::PointText({7, 4, 0}, &t), "[7]05.0");
  EXPECT_EQ(korvane_decode::PointText({1, 0, 2}, nullptr), "[1]01.2");
}

// The rows the driver's load keeps: a UNIT_TYPE of 0x and hexadecimal digits
// whose number fits 32 bits (blanks around it and leading zeros allowed), and
// no row that would end past byte 255 of its index's block (nor the rows of
// that index after it).
TEST(ParameterTable, KeepsOnlyTheRowsTheDriverLoads) {
  std::vector<ParameterTable::Row> rows = {
      {"0x-1", "NEG%u.%u"},              // sscanf would read index 255
      {"0x1FFFFFFFFF", "WIDE%u.%u"},     // wider than 32 bits
      {"0x010033garb", "GARB%u.%u"},     // trailing characters
      {"0x0x010033", "TWICE%u.%u"},      // a second 0x
      {"0x", ""},                        // no digit
      {" 0x010033", "BLANK%u.%u"},       // blanks around it: index 1
      {"0x0x010033 ", "TWICE%u.%u"},     // blanks do not mend what is between them
      {"0x000000020060", "ZEROS%u.%u"},  // leading zeros: index 2
      {"0x7F0C0213", "AB%u.%u"},         // bits 24-31 ignored: index 12, sub-index 2
      {"0x0C0013", "AB%u.%u"},
      {"0x0C0113", ""},
  };
  // Index 5: fifteen texts of 18 bytes; the fifteenth would end at byte 270.
  for (int sub = 14; sub >= 0; --sub) {
    char text[16];
    std::snprintf(text, sizeof text, "0x05%02X00", sub);
    rows.push_back({text, sub == 0 ? "LONG%u.%u" : ""});
  }
  rows.push_back({"0x060060", "NEXT%u.%u"});  // the index after it is whole
  const ParameterTable t = ParameterTable::FromRows(rows);

  EXPECT_TRUE(t.Block(255).empty());
  ASSERT_EQ(t.Block(1).size(), 1u);
  EXPECT_EQ(t.BlockSize(1), 5u);
  EXPECT_EQ(t.Prefix(1), "BLANK");
  ASSERT_NE(t.Find(2, 0), nullptr);
  EXPECT_EQ(t.BlockSize(2), 2u);
  EXPECT_EQ(t.Prefix(2), "ZEROS");
  EXPECT_EQ(t.Prefix(255), std::nullopt);
  ASSERT_EQ(t.Block(12).size(), 3u);
  EXPECT_EQ(t.Find(12, 2)->offset, 16u);
  EXPECT_EQ(t.Find(12, 2)->textFormat, 3u);
  EXPECT_EQ(t.BlockSize(12), 24u);

  ASSERT_EQ(t.Block(5).size(), 14u);
  EXPECT_EQ(t.Find(5, 13)->offset, 234u);
  EXPECT_EQ(t.Find(5, 14), nullptr);
  EXPECT_EQ(t.BlockSize(5), 252u);
  EXPECT_EQ(t.Prefix(5), "LONG");
  ASSERT_NE(t.Find(6, 0), nullptr);
  EXPECT_EQ(t.Find(6, 0)->offset, 0u);
  EXPECT_EQ(t.BlockSize(6), 2u);
}

TEST(ParameterTable, ValuesByDataType) {
  const struct {
    uint8_t dataType;
    Bytes record;
    const char* value;
  } cases[] = {
      {3, {0x00, 0x90, 0x01, 0, 0}, "12.50"},
      {3, {0x00, 0xD1, 0xFF, 0, 0}, "-1.47"},
      {3, {0x00, 0xFF, 0x7F, 0, 0}, "1023.97"},
      {3, {0x14, 0x5A, 0x00, 0, 0}, "01:30"},
      {3, {0x14, 0xFF, 0xFF, 0, 0}, "--:--"},
      {1, {0x04, 0, 0, 0, 0xFE, 0xFF, 0, 0}, "65534"},
      {2, {0, 0, 0, 0, 1, 0}, "on"},
      {6, {0, 0}, "off"},
      {9, {0xC0, 0x2E, 0x32, 0x66, 0}, "2024-05-01T12:00:00Z"},
      {0, {'B', 'o', 'i', 'l', 'e', 'r', 0, 'x', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "\"Boiler\""},
      // No conversion: the record's bytes.
      {7, {0x01, 0x02, 0x03, 0x04}, "hex 01 02 03 04"},
      {8, {0xAB, 0xCD}, "hex AB CD"},
      // Shorter than its data type: what there is, in hex.
      {3, {0x00, 0x90}, "hex 00 90"},
  };
  for (const auto& c : cases) {
    korvane_decode::Parameter p;
    p.dataType = c.dataType;
    p.size = korvane_decode::DataTypeSize(c.dataType);
    EXPECT_EQ(korvane_decode::RecordValue(p, c.record), c.value) << int(c.dataType);
  }
}

TEST(ParameterTable, TimesInUtc) {
  const struct {
    int64_t seconds;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00Z"},          {1714564800, "2024-05-01T12:00:00Z"},
      {951782400, "2000-02-29T00:00:00Z"},  {-1, "1969-12-31T23:59:59Z"},
      {2147483647, "2038-01-19T03:14:07Z"}, {-2147483648LL, "1901-12-13T20:45:52Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(korvane_decode::IsoTime(c.seconds), c.text);
}

TEST(ParameterTable, ScanListReplySplitIntoItsPoints) {
  const ParameterTable t = Table();
  korvane_decode::Describer d(&t);
  // Scan list of SP1.0, RW1.0 (4 raw bytes) and SP1.2 to unit 1:5, and its reply.
  const auto request = korvane_decode::DecodeFrame(korvane_decode::FrameOf(
      Bytes{0x02, 0x11, 0x17, 0x41, 0x00, 0x85, 0x80, 0x0A, 0x00, 0x00, 0x01, 0x74, 0x80,
            0xFF, 0xFF, 0xFF, 3,    1,    0,    0,    5,    0,    0,    1,    0,    2}));
  ASSERT_EQ(request.status, korvane_decode::FrameStatus::Good);
  const std::string asked = d.Describe(request);
  EXPECT_EQ(asked.substr(asked.find(": ")), ": 3 points SP1.0 RW1.0 SP1.2");
  const auto reply = korvane_decode::DecodeFrame(korvane_decode::FrameOf(
      Bytes{0x02, 0x11, 0x19, 0x41, 0x00, 0x0A, 0x00, 0x85, 0x80, 0x00, 0x03, 0x74, 0x80, 0xFF,
            0xFF, 0xFF, 0x00, 0x00, 0xB0, 0x02, 0x00, 0x00, 0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x01}));
  ASSERT_EQ(reply.status, korvane_decode::FrameStatus::Good);
  const std::string words = d.Describe(reply);
  EXPECT_EQ(words.substr(words.find(": ")), ": SP1.0 = 21.50, RW1.0 = hex DE AD BE EF, SP1.2 = on");
}

// The unit block travels under index 0xFF (or 1), group 0xFF; its points are
// named as the poller and the driver name them: UNIT1.x, group 0.
TEST(ParameterTable, UnitBlockReplyNamesItsPointsInGroupOne) {
  const ParameterTable t = ParameterTable::FromRows({{"0x800000", "UNIT%u.%u"}, {"0x800100", ""}});
  korvane_decode::Describer d(&t);
  Bytes packet{0x02, 0x11, 0,    0x41, 0x00, 0x0A, 0x00, 0x85,
               0x80, 0x00, 0x03, 0x72, 0x80, 0xFF, 0xFF, 0xFF};
  const size_t size = t.BlockSize(128);
  ASSERT_GT(size, 0u);
  for (size_t i = 0; i < size; ++i) packet.push_back(i < 2 ? 'K' : 0);
  packet[2] = static_cast<uint8_t>(13 + size);
  const auto reply = korvane_decode::DecodeFrame(korvane_decode::FrameOf(packet));
  ASSERT_EQ(reply.status, korvane_decode::FrameStatus::Good);
  const std::string words = d.Describe(reply);
  EXPECT_NE(words.find(": UNIT1.0 = \"KK\", UNIT1.1 = "), std::string::npos) << words;
  EXPECT_EQ(words.find("UNIT256"), std::string::npos) << words;
}

}  // namespace
