// Reads: raw records turned into the value types and texts the host asks for.
#include <gtest/gtest.h>

#include "params/conversion.h"
#include "params/unit_types.h"
#include "params_fixture.h"
#include "support/hex.h"

namespace {

constexpr uint8_t kIndex = 20;
constexpr uint8_t kWord = 0, kSignedWord = 1, kLong = 2, kText = 7;

struct ReadCase {
  const char* name;
  uint8_t dataType;
  uint8_t textFormat;
  const char* raw;  // the element's value, hex
  uint8_t valueType;
  uint16_t dataLength;
  int16_t result;
  const char* delivered;  // hex of the first dataLength bytes of the data area
};

const ReadCase kCases[] = {
    {"fixed point as four bytes", 3, 3, "00 90 01 00 00", kLong, 4, 1, "00 00 48 41"},
    {"fixed point as text", 3, 3, "00 90 01 00 00", kText, 10, 1, "31 32 2E 35 30 00 AA AA AA AA"},
    {"negative fixed point as text", 3, 3, "00 D1 FF 00 00", kText, 10, 1,
     "2D 31 2E 34 37 00 AA AA AA AA"},
    {"most negative fixed point as text", 5, 3, "00 00 80", kText, 10, 1,
     "2D 31 30 32 34 2E 30 30 00 AA"},
    {"no time", 3, 3, "14 FF FF 00 00", kText, 10, 1, "2D 2D 3A 2D 2D 00 AA AA AA AA"},
    {"ninety minutes", 3, 3, "14 5A 00 00 00", kText, 10, 1, "30 31 3A 33 30 00 AA AA AA AA"},
    {"a whole day", 1, 3, "14 00 00 00 A0 05 00 00", kText, 10, 1, "32 34 3A 30 30 00 AA AA AA AA"},
    {"minutes as two bytes", 5, 3, "14 5A 00", kWord, 2, 1, "5A 00"},
    {"minutes as four bytes: the upper two stay zero", 5, 3, "14 5A 00", kLong, 4, 1,
     "5A 00 00 00"},
    {"integer is zero-extended", 5, 0, "04 FE FF", kLong, 4, 1, "FE FF 00 00"},
    {"integer as two bytes", 1, 0, "04 00 00 00 2C 01 00 00", kSignedWord, 2, 1, "2C 01"},
    {"on of type 2", 2, 0, "00 00 00 00 01 00", kSignedWord, 2, 1, "FF FF"},
    {"off of type 2 ignores other bits", 2, 0, "FF FF FF FF FE FF", kSignedWord, 2, 1, "00 00"},
    {"on of type 4", 4, 0, "00 03 00", kWord, 2, 1, "FF FF"},
    {"on of type 6", 6, 0, "00 01", kWord, 2, 1, "FF FF"},
    {"off of type 6", 6, 0, "01 00", kWord, 2, 1, "00 00"},
    {"on/off as four bytes", 6, 0, "00 01", kLong, 4, 1, "FF FF 00 00"},
    {"type without conversion delivers zeros", 7, 0, "11 22 33 44", kLong, 4, 1, "00 00 00 00"},
    {"time as four bytes", 9, 1, "7E 00 6D 38 00", kLong, 4, 1, "7E 00 6D 38"},
    {"raw type copies the element", 10, 0, "01 02 03 04 05 06", kLong, 4, 1, "01 02 03 04"},
    {"raw type shorter than asked", 11, 0, "01 02", kLong, 4, 1, "01 02 00 00"},
    {"encoding without conversion delivers zeros", 3, 3, "08 34 12 00 00", kLong, 4, 1,
     "00 00 00 00"},
    {"encoding without text completes unchanged", 3, 3, "08 34 12 00 00", kText, 10, 1,
     "AA AA AA AA AA AA AA AA AA AA"},
    {"integer has no value text", 3, 3, "04 34 12 00 00", kText, 10, 1,
     "AA AA AA AA AA AA AA AA AA AA"},
    {"value text needs ten bytes", 3, 3, "00 90 01 00 00", kText, 9, 0,
     "AA AA AA AA AA AA AA AA AA"},
    {"two bytes need room for two", 6, 0, "00 01", kWord, 1, 0, "AA"},
    {"four bytes need room for four", 3, 3, "00 90 01 00 00", kLong, 3, 0, "AA AA AA"},
    {"value type 3 has no conversion", 3, 3, "00 90 01 00 00", 3, 4, 0, "AA AA AA AA"},
    {"value type 8 has no conversion", 3, 3, "00 90 01 00 00", 8, 4, 0, "AA AA AA AA"},
    {"text format 4 has no text", 3, 4, "00 90 01 00 00", kText, 10, 0,
     "AA AA AA AA AA AA AA AA AA AA"},
    {"record reaching past the element", 1, 3, "00 00 00 00 90", kLong, 4, 0, "AA AA AA AA"},
    {"text record reaching past the element", 0, 0, "41 42 43", kText, 8, 0,
     "AA AA AA AA AA AA AA AA"},
};

TEST(ReadConversion, DeliversByDataTypeAndValueType) {
  for (const ReadCase& c : kCases) {
    SCOPED_TRACE(c.name);
    InstallTemplates({{kIndex, 0, c.dataType, c.textFormat}});
    Element element(kIndex, 0, 0, FromHex(c.raw));
    ReadRequest request(kCmdRead, c.valueType, c.dataLength);
    EXPECT_EQ(ConvertForRead(&request.dcb, element.get(), Point(kIndex, 0)), c.result);
    EXPECT_EQ(Hex(request.area.data(), c.dataLength), c.delivered);
    EXPECT_TRUE(request.GuardsIntact());
  }
}

TEST(ReadConversion, AnAreaOfNoStatedSizeTakesTheWholeAnswer) {
  // A dataLength of 0 leaves the area's size unstated: the area is taken to
  // hold the answer, and only the answer is written into it.
  const struct {
    const char* name;
    uint8_t dataType;
    uint8_t textFormat;
    const char* raw;
    uint8_t valueType;
    size_t answer;          // bytes of the answer, all the test's area holds
    const char* delivered;  // hex of the area
  } cases[] = {
      {"two bytes", 6, 0, "00 01", kWord, 2, "FF FF"},
      {"four bytes", 3, 3, "00 90 01 00 00", kLong, 4, "00 00 48 41"},
      {"value text", 3, 3, "00 90 01 00 00", kText, 10, "31 32 2E 35 30 00 AA AA AA AA"},
      {"date", 9, 1, "7E 43 6D 38 00", kText, 15, "31 39 39 39 2D 31 32 2D 33 31 00 AA AA AA AA"},
      {"time of day", 9, 2, "7E 43 6D 38 00", kText, 10, "32 33 3A 35 39 00 AA AA AA AA"},
      {"plain text and its terminator", 0, 0,
       "41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 51 52", kText, 17,
       "41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 00"},
      {"short plain text", 0, 0, "41 42 43 00 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 51 52", kText, 17,
       "41 42 43 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallTemplates({{kIndex, 0, c.dataType, c.textFormat}});
    Element element(kIndex, 0, 0, FromHex(c.raw));
    ReadRequest request(kCmdRead, c.valueType, static_cast<uint16_t>(c.answer));
    request.dcb.dataLength = 0;
    EXPECT_EQ(ConvertForRead(&request.dcb, element.get(), Point(kIndex, 0)), 1);
    EXPECT_EQ(Hex(request.area.data(), c.answer), c.delivered);
    EXPECT_EQ(Hex(request.area.data() + c.answer, kGuardBytes), "AA AA AA AA");
  }
}

TEST(ReadConversion, PlainTextIsBoundedByTheDataArea) {
  InstallTemplates({{kIndex, 0, 0, 0}});
  std::vector<uint8_t> raw = TextBytes("SUPPLY TEMP FLOW");  // 16 characters
  raw.push_back(0x77);
  raw.push_back(0x88);
  Element element(kIndex, 0, 0, raw);

  ReadRequest twenty(kCmdRead, kText, 20);
  EXPECT_EQ(ConvertForRead(&twenty.dcb, element.get(), Point(kIndex, 0)), 1);
  EXPECT_EQ(Hex(twenty.area.data(), 20),
            "53 55 50 50 4C 59 20 54 45 4D 50 20 46 4C 4F 57 00 00 00 00");
  EXPECT_TRUE(twenty.GuardsIntact());

  ReadRequest ten(kCmdRead, kText, 10);
  EXPECT_EQ(ConvertForRead(&ten.dcb, element.get(), Point(kIndex, 0)), 1);
  EXPECT_EQ(Hex(ten.area.data(), 10), "53 55 50 50 4C 59 20 54 45 4D");
  EXPECT_TRUE(ten.GuardsIntact());

  // A large area receives at most 32 bytes: the text and zeros behind it.
  ReadRequest large(kCmdRead, kText, 40);
  EXPECT_EQ(ConvertForRead(&large.dcb, element.get(), Point(kIndex, 0)), 1);
  EXPECT_EQ(large.Text(), "SUPPLY TEMP FLOW");
  EXPECT_EQ(Hex(large.area.data() + 16, 16), Hex(std::vector<uint8_t>(16, 0)));
  EXPECT_EQ(Hex(large.area.data() + 32, 8), "AA AA AA AA AA AA AA AA");
}

TEST(ReadConversion, UnitRequestsOnlyAskForAValidBlock) {
  InstallTemplates({{kUnitBlockIndex, 0, 3, 3}});
  for (int8_t command : {kCmdInitUnit, kCmdStatusUnit}) {
    SCOPED_TRACE(command);
    Element valid(kUnitBlockIndex, 255, kWholeBlock, FromHex("00 90 01 00 00"), kValueValid);
    Element waiting(kUnitBlockIndex, 255, kWholeBlock, FromHex("00 90 01 00 00"), kRequestWanted);
    ReadRequest request(command, kLong, 4);
    EXPECT_EQ(ConvertForRead(&request.dcb, valid.get(), Point(kUnitBlockIndex, 1, kWholeBlock)), 1);
    EXPECT_EQ(ConvertForRead(&request.dcb, waiting.get(), Point(kUnitBlockIndex, 1, kWholeBlock)),
              0);
    EXPECT_TRUE(request.Untouched());
  }
}

TEST(ReadConversion, NothingWithoutAValidValueAPointOrADataArea) {
  InstallTemplates({{kIndex, 0, 3, 3}});
  Element failed(kIndex, 0, 0, FromHex("00 90 01 00 00"), kRequestFailed);
  ReadRequest request(kCmdRead, kLong, 4);
  EXPECT_EQ(ConvertForRead(&request.dcb, failed.get(), Point(kIndex, 0)), 0);
  EXPECT_TRUE(request.Untouched());

  // Sub-index 1 lies behind the only template: an undefined point.
  Element valid(kIndex, 1, 0, FromHex("00 90 01 00 00"));
  EXPECT_EQ(ConvertForRead(&request.dcb, valid.get(), Point(kIndex, 1)), 0);
  EXPECT_TRUE(request.Untouched());

  request.dcb.data = nullptr;
  EXPECT_EQ(ConvertForRead(&request.dcb, valid.get(), Point(kIndex, 0)), 0);
}

TEST(ReadConversion, WholeBlockReadsEachParameterAtItsOffset) {
  // Data types 1, 2 and 6: offsets 0, 8 and 14, a block of 16.
  InstallTemplates({{12, 0, 1, 3}, {12, 1, 2, 0}, {12, 2, 6, 0}});
  ASSERT_EQ(BlockSize(12), 16);
  Element block(12, 255, kWholeBlock, FromHex("00 00 00 00 90 01 00 00  00 00 00 00 00 00  00 01"));

  ReadRequest sub2(kCmdRead, kSignedWord, 2);
  EXPECT_EQ(ConvertForRead(&sub2.dcb, block.get(), Point(12, 2, kWholeBlock)), 1);
  EXPECT_EQ(Hex(sub2.area.data(), 2), "FF FF");

  ReadRequest sub1(kCmdRead, kSignedWord, 2);
  EXPECT_EQ(ConvertForRead(&sub1.dcb, block.get(), Point(12, 1, kWholeBlock)), 1);
  EXPECT_EQ(Hex(sub1.area.data(), 2), "00 00");

  ReadRequest sub0(kCmdRead, kText, 10);
  EXPECT_EQ(ConvertForRead(&sub0.dcb, block.get(), Point(12, 0, kWholeBlock)), 1);
  EXPECT_EQ(sub0.Text(), "12.50");
}

TEST(ReadConversion, WholeBlockShorterThanItsTemplates) {
  InstallTemplates({{12, 0, 1, 3}, {12, 1, 2, 0}, {12, 2, 6, 0}});
  // The controller sent 15 bytes: the last parameter (14..15) is not all there.
  Element shortBlock(12, 255, kWholeBlock, std::vector<uint8_t>(15, 0x01));
  ReadRequest request(kCmdRead, kSignedWord, 2);
  EXPECT_EQ(ConvertForRead(&request.dcb, shortBlock.get(), Point(12, 2, kWholeBlock)), 0);
  EXPECT_TRUE(request.Untouched());
  EXPECT_EQ(ConvertForRead(&request.dcb, shortBlock.get(), Point(12, 1, kWholeBlock)), 1);
  EXPECT_EQ(Hex(request.area.data(), 2), "FF FF");
}

}  // namespace
