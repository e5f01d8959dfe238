// Engineering values put into raw records and read back.
#include "korvane_sim/values.h"

#include <gtest/gtest.h>

#include "korvane_sim/bytes.h"
#include "support/hex.h"

using namespace korvane_sim;

namespace {

Parameter Of(uint8_t dataType) {
  Parameter p;
  p.dataType = dataType;
  p.size = DataTypeSize(dataType);
  return p;
}

TEST(SimValues, TextIntoRecords) {
  struct Case {
    uint8_t dataType;
    const char* start;  // the record before
    const char* text;
    const char* record;  // after; empty: refused
    const char* shown;
  };
  const Case cases[] = {
      {3, "00 00 00 00 00", "21.5", "00 B0 02 00 00", "21.50"},
      {3, "00 00 00 00 00", "-1.47", "00 D1 FF 00 00", "-1.47"},
      {1, "00 00 00 00 00 00 00 00", "12.5", "00 00 00 00 90 01 00 00", "12.50"},
      {3, "00 00 00 00 00", "2000", "00 FF 7F 00 00", "1023.97"},  // clamped
      {3, "04 00 00 00 00", "65534", "04 FE FF 00 00", "65534"},   // integer encoding
      {5, "00 00 00", "01:30", "14 5A 00", "01:30"},               // switches to minutes
      {5, "00 00 00", "--:--", "14 FF FF", "--:--"},
      {5, "00 00 00", "24:00", "14 A0 05", "24:00"},
      {5, "00 00 00", "10:75", "", ""},
      {5, "00 00 00", "warm", "", ""},
      {5, "08 00 00", "3", "", ""},  // encoding 2 takes no number
      {2, "00 00 00 00 FE 00", "on", "00 00 00 00 FF 00", "on"},
      {4, "00 FF 00", "off", "00 FE 00", "off"},
      {6, "00 00", "1", "00 01", "on"},
      {6, "00 00", "maybe", "", ""},
      {0, "00", "Hall", "48 61 6C 6C 00 00 00 00 00 00 00 00 00 00 00 00 00 00", "\"Hall\""},
      {0, "00", "seventeen chars!!", "", ""},
      {9, "00 00 00 00 07", "2024-01-01T00:00:00Z", "80 00 92 65 00", "2024-01-01T00:00:00Z"},
      {9, "00 00 00 00 00", "1999-12-31 23:59:58", "7E 43 6D 38 00", "1999-12-31T23:59:58Z"},
      {9, "00 00 00 00 00", "-1", "FF FF FF FF 00", "1969-12-31T23:59:59Z"},
      {9, "00 00 00 00 00", "2008-02-30", "", ""},
      {7, "00 00 00 00", "raw:01 02", "01 02 00 00", "raw:01 02 00 00"},
      {7, "00 00 00 00", "5", "", ""},
      {8, "00 00", "raw:01 02 03", "", ""},
  };
  for (const Case& c : cases) {
    const Parameter p = Of(c.dataType);
    Bytes record = FromHex(c.start);
    record.resize(p.size, 0);
    const std::string error = SetFromText(p, record, c.text);
    if (*c.record == 0) {
      EXPECT_FALSE(error.empty()) << "type " << int(c.dataType) << " '" << c.text << "'";
      continue;
    }
    EXPECT_EQ(error, "") << c.text;
    EXPECT_EQ(Hex(record), c.record) << "type " << int(c.dataType) << " '" << c.text << "'";
    EXPECT_EQ(FormatValue(p, record), c.shown) << c.text;
  }
}

TEST(SimValues, NumbersOfRecords) {
  const Parameter number = Of(3);
  Bytes record = FromHex("00 90 01 00 00");
  EXPECT_DOUBLE_EQ(*NumericValue(number, record), 12.5);
  ASSERT_TRUE(SetNumeric(number, record, 12.51));  // nearest step: 400.32 -> 400
  EXPECT_EQ(Hex(record), "00 90 01 00 00");
  const Parameter flag = Of(2);
  Bytes state = FromHex("00 00 00 00 01 00");
  EXPECT_DOUBLE_EQ(*NumericValue(flag, state), 1.0);
  EXPECT_FALSE(NumericValue(Of(0), Bytes(18, 0)).has_value());
  EXPECT_FALSE(NumericValue(Of(7), Bytes(4, 0)).has_value());
}

}  // namespace
