// Writes: the cached raw record with its value part replaced by the request's
// value, as the bytes to send.
#include <gtest/gtest.h>

#include <cmath>

#include "params/conversion.h"
#include "params_fixture.h"
#include "support/hex.h"

namespace {

constexpr uint8_t kIndex = 30;
constexpr uint8_t kOnOff = 0, kWord = 1, kLong = 2, kText = 7;

struct WriteCase {
  const char* name;
  uint8_t dataType;
  uint8_t textFormat;
  const char* raw;  // the cached record, hex
  uint8_t valueType;
  std::vector<uint8_t> value;  // the chunk's bytes
  uint16_t length;
  const char* sent;  // hex of the first `length` output bytes
};

const WriteCase kCases[] = {
    {"on of type 2", 2, 0, "11 22 33 44 00 66", kOnOff, {1, 0}, 6, "11 22 33 44 FF 66"},
    {"off of type 2", 2, 0, "11 22 33 44 01 66", kOnOff, {0, 0}, 6, "11 22 33 44 00 66"},
    {"256 counts as off", 2, 0, "11 22 33 44 01 66", kOnOff, {0, 1}, 6, "11 22 33 44 00 66"},
    {"on of type 4", 4, 0, "11 00 33", kOnOff, {7}, 3, "11 FF 33"},
    {"on of type 6", 6, 0, "11 00", kOnOff, {1}, 2, "11 FF"},
    {"on/off of a number type", 1, 0, "00 00 00 00 00 00 00 00", kOnOff, {1}, 0, ""},
    {"fixed point number", 3, 3, "00 00 00 44 55", kLong, FloatBytes(21.5f), 5, "00 B0 02 44 55"},
    {"fixed point number of type 1", 1, 3, "00 11 22 33 00 00 66 77", kLong, FloatBytes(-1.5f), 8,
     "00 11 22 33 D0 FF 66 77"},
    {"fixed point beyond the field", 3, 3, "00 00 00 44 55", kLong, FloatBytes(1500.0f), 0, ""},
    {"fixed point NaN", 3, 3, "00 00 00 44 55", kLong, FloatBytes(NAN), 0, ""},
    {"integer takes four bytes from the field on",
     3,
     0,
     "04 00 00 44 55",
     kLong,
     {44, 1, 0, 0},
     5,
     "04 2C 01 00 00"},
    {"integer of a short write: missing bytes count as zero",
     3,
     0,
     "04 00 00 44 55",
     kWord,
     {44, 1},
     5,
     "04 2C 01 00 00"},
    {"integer of type 5 sends three bytes", 5, 0, "04 00 00", kLong, {44, 1, 9, 9}, 3, "04 2C 01"},
    {"minutes of type 1",
     1,
     3,
     "14 11 22 33 00 00 66 77",
     kWord,
     {0x5A, 0},
     8,
     "14 11 22 33 5A 00 66 77"},
    {"encoding without conversion keeps the record",
     3,
     3,
     "08 34 12 44 55",
     kLong,
     {1, 2, 3, 4},
     5,
     "08 34 12 44 55"},
    {"number of an on/off type", 2, 0, "00 00 00 00 00 00", kLong, {1, 0, 0, 0}, 0, ""},
    {"minutes text 10:75", 3, 3, "14 00 00 44 55", kText, TextBytes("10:75"), 5, "14 A3 02 44 55"},
    {"minutes text 23:59", 3, 3, "14 00 00 44 55", kText, TextBytes("23:59"), 5, "14 9F 05 44 55"},
    {"minutes text 30:00 is lowered to a day", 3, 3, "14 00 00 44 55", kText, TextBytes("30:00"), 5,
     "14 A0 05 44 55"},
    {"minutes text 7 is no time", 3, 3, "14 00 00 44 55", kText, TextBytes("7"), 5,
     "14 FF FF 44 55"},
    {"minutes text of type 5", 5, 3, "14 00 00", kText, TextBytes("01:30"), 3, "14 5A 00"},
    {"decimal text", 3, 3, "00 00 00 44 55", kText, TextBytes("21.5"), 5, "00 B0 02 44 55"},
    {"decimal text with a terminator",
     3,
     3,
     "00 00 00 44 55",
     kText,
     {'-', '1', '.', '5', 0, 'z', 'z'},
     5,
     "00 D0 FF 44 55"},
    {"decimal text in blanks", 3, 3, "00 00 00 44 55", kText, TextBytes(" 12.5 "), 5,
     "00 90 01 44 55"},
    {"text that is no number", 3, 3, "00 00 00 44 55", kText, TextBytes("12,5"), 0, ""},
    {"empty text", 3, 3, "00 00 00 44 55", kText, {0}, 0, ""},
    {"decimal text beyond the field", 3, 3, "00 00 00 44 55", kText, TextBytes("2000"), 0, ""},
    {"value text of an on/off type", 2, 3, "00 00 00 00 00 00", kText, TextBytes("1"), 0, ""},
    {"plain text of 11 bytes", 0, 0, "41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 00 00", kText,
     TextBytes("BOILER HALL"), 11, "42 4F 49 4C 45 52 20 48 41 4C 4C"},
    {"plain text of 17 bytes sends 16", 0, 0,
     "41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 00 00", kText, TextBytes("RETURN WATER PUMP"),
     16, "52 45 54 55 52 4E 20 57 41 54 45 52 20 50 55 4D"},
    {"text format 4", 3, 4, "00 00 00 44 55", kText, TextBytes("1"), 0, ""},
    {"value type 3", 3, 3, "00 00 00 44 55", 3, {1, 0}, 0, ""},
    {"value type 8", 3, 3, "00 00 00 44 55", 8, {1, 0}, 0, ""},
    {"record reaching past the element", 3, 3, "00 00 00", kLong, {1, 0, 0, 0}, 0, ""},
    {"on/off record reaching past the element", 2, 0, "00 00 00 00", kOnOff, {1}, 0, ""},
};

TEST(WriteConversion, BuildsTheBytesToSend) {
  for (const WriteCase& c : kCases) {
    SCOPED_TRACE(c.name);
    InstallTemplates({{kIndex, 0, c.dataType, c.textFormat}});
    Element element(kIndex, 0, 0, FromHex(c.raw));
    DCB request{};
    request.valueType = c.valueType;
    Chunk chunk(0, c.value, &request);
    std::vector<uint8_t> out(18, 0xEE);
    uint16_t length = ConvertForWrite(element.get(), chunk.get(), out.data(),
                                      static_cast<int>(out.size()), &request);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(Hex(out.data(), length), c.sent);
  }
}

TEST(WriteConversion, AChunkWithoutAValueIsNeverBuilt) {
  // A write whose request could not supply its bytes carries none: whatever
  // the parameter, nothing is built, rather than zeros or the current time.
  struct Case {
    const char* name;
    uint8_t dataType;
    uint8_t textFormat;
    const char* raw;
    uint8_t valueType;
  } cases[] = {
      {"on/off", 2, 0, "11 22 33 44 01 66", kOnOff},
      {"integer", 3, 0, "04 2C 01 44 55", kWord},
      {"fixed point", 3, 3, "00 AF 02 44 55", kLong},
      {"minutes text", 3, 3, "14 5A 00 44 55", kText},
      {"decimal text", 3, 3, "00 AF 02 44 55", kText},
      {"plain text", 0, 0, "41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 00 00", kText},
      {"date text", 9, 1, "FF FF FF FF 00", kText},
      {"time text", 9, 2, "FF FF FF FF 00", kText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallTemplates({{kIndex, 0, c.dataType, c.textFormat}});
    Element element(kIndex, 0, 0, FromHex(c.raw));
    DCB request{};
    request.valueType = c.valueType;
    Chunk chunk(0, {}, &request);
    std::vector<uint8_t> out(18, 0xEE);
    EXPECT_EQ(ConvertForWrite(element.get(), chunk.get(), out.data(), 18, &request), 0);
  }
}

TEST(WriteConversion, IntegerOfTypeFiveFillsOnlyTheOutputArea) {
  InstallTemplates({{kIndex, 0, 5, 0}});
  Element element(kIndex, 0, 0, FromHex("04 00 00"));
  DCB request{};
  request.valueType = kLong;
  Chunk chunk(0, {44, 1, 9, 8}, &request);
  std::vector<uint8_t> out(18, 0xEE);
  ASSERT_EQ(ConvertForWrite(element.get(), chunk.get(), out.data(), 18, &request), 3);
  // The two bytes behind the record are written to the output but not sent.
  EXPECT_EQ(Hex(out.data(), 6), "04 2C 01 09 08 EE");
}

TEST(WriteConversion, WholeBlockWritesTheParameterAtItsOffset) {
  InstallTemplates({{12, 0, 1, 3}, {12, 1, 2, 0}, {12, 2, 6, 0}});
  Element block(12, 255, kWholeBlock, FromHex("00 00 00 00 90 01 00 00  A1 A2 A3 A4 00 A6  B1 00"));
  DCB request{};
  request.valueType = kOnOff;
  Chunk sub1(1, {1, 0}, &request);
  Chunk sub2(2, {1, 0}, &request);
  std::vector<uint8_t> out(18, 0xEE);
  ASSERT_EQ(ConvertForWrite(block.get(), sub1.get(), out.data(), 18, &request), 6);
  EXPECT_EQ(Hex(out.data(), 6), "A1 A2 A3 A4 FF A6");
  ASSERT_EQ(ConvertForWrite(block.get(), sub2.get(), out.data(), 18, &request), 2);
  EXPECT_EQ(Hex(out.data(), 2), "B1 FF");

  // The last parameter of a block that arrived one byte short is not built.
  Element shortBlock(12, 255, kWholeBlock, std::vector<uint8_t>(15, 0));
  EXPECT_EQ(ConvertForWrite(shortBlock.get(), sub2.get(), out.data(), 18, &request), 0);
}

TEST(WriteConversion, NothingToSendWithoutRequestTemplateOrRoom) {
  InstallTemplates({{kIndex, 0, 3, 3}});
  Element element(kIndex, 0, 0, FromHex("00 00 00 44 55"));
  DCB request{};
  request.valueType = kLong;
  Chunk chunk(0, FloatBytes(1.0f), &request);
  std::vector<uint8_t> out(18, 0xEE);
  ASSERT_EQ(ConvertForWrite(element.get(), chunk.get(), out.data(), 18, &request), 5);

  // The request was withdrawn while the write waited.
  EXPECT_EQ(ConvertForWrite(element.get(), chunk.get(), out.data(), 18, nullptr), 0);
  // A sub-index behind the templates loaded.
  Chunk undefined(1, FloatBytes(1.0f), &request);
  EXPECT_EQ(ConvertForWrite(element.get(), undefined.get(), out.data(), 18, &request), 0);
  // An output area below the 18 bytes a record may need.
  std::vector<uint8_t> small(17, 0xEE);
  EXPECT_EQ(ConvertForWrite(element.get(), chunk.get(), small.data(), 17, &request), 0);
  EXPECT_EQ(Hex(small), Hex(std::vector<uint8_t>(17, 0xEE)));
}

TEST(WriteConversion, PlainTextIntoAShortRecordSendsOnlyTheText) {
  // A text written to a parameter whose record is shorter than a text record:
  // only the value bytes are sent, nothing is read behind the element.
  InstallTemplates({{kIndex, 0, 5, 0}});
  Element element(kIndex, 0, 0, FromHex("04 00 00"));
  DCB request{};
  request.valueType = kText;
  Chunk chunk(0, TextBytes("ABCD"), &request);
  std::vector<uint8_t> out(18, 0xEE);
  ASSERT_EQ(ConvertForWrite(element.get(), chunk.get(), out.data(), 18, &request), 4);
  EXPECT_EQ(Hex(out.data(), 4), "41 42 43 44");
}

}  // namespace
