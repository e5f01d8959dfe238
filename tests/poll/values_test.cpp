// Value types: the data area of a read, what it holds read back, and the
// bytes and bitCount of a write.
#include "points/values.h"

#include <gtest/gtest.h>

#include <cstring>

#include "../support/hex.h"

namespace poll {
namespace {

ValueType Type(const char* text) {
  std::string error;
  auto t = ParseValueType(text, &error);
  EXPECT_TRUE(t) << text << ": " << error;
  return t.value_or(ValueType{});
}

TEST(ValueTypes, HostCodesAndDataAreas) {
  struct {
    const char* text;
    uint8_t code;
    uint16_t size;
    const char* name;
  } cases[] = {
      {"digital", 0, 2, "digital"},  {"int", 1, 2, "int"},       {"long", 2, 4, "long"},
      {"real", 2, 4, "real"},        {"uint", 2, 4, "uint"},     {"text", 7, 32, "text"},
      {"text:16", 7, 16, "text:16"}, {"text:1", 7, 1, "text:1"}, {"text:255", 7, 255, "text:255"},
      {"number", 7, 32, "number"},
  };
  for (const auto& c : cases) {
    ValueType t = Type(c.text);
    EXPECT_EQ(t.HostCode(), c.code) << c.text;
    EXPECT_EQ(t.DataSize(), c.size) << c.text;
    EXPECT_EQ(t.Name(), c.name) << c.text;
  }
  for (const char* bad : {"float", "text:0", "text:256", "text:", "text:x", "Int", ""}) {
    std::string error;
    EXPECT_FALSE(ParseValueType(bad, &error)) << bad;
    EXPECT_FALSE(error.empty());
  }
}

TEST(ValueTypes, ReadBack) {
  float f = 12.5f;
  uint8_t fb[4];
  std::memcpy(fb, &f, 4);
  struct {
    const char* type;
    std::vector<uint8_t> data;
    Value expected;
  } cases[] = {
      {"digital", {0xFF, 0xFF}, int64_t{1}},
      {"digital", {0x00, 0x00}, int64_t{0}},
      {"int", {0xFE, 0xFF}, int64_t{-2}},
      {"int", {0x2C, 0x01}, int64_t{300}},
      {"long", {0xFE, 0xFF, 0x00, 0x00}, int64_t{65534}},
      {"long", {0xFF, 0xFF, 0xFF, 0xFF}, int64_t{-1}},
      {"uint", {0xFF, 0xFF, 0xFF, 0xFF}, int64_t{4294967295}},
      {"uint", {0x10, 0x27, 0x00, 0x80}, int64_t{2147493648}},
      {"real", {fb[0], fb[1], fb[2], fb[3]}, 12.5},
      {"text", {'1', '2', '.', '5', '0', 0, 'x'}, std::string("12.50")},
      // A full data area without terminator: the text ends with the area.
      {"text:4", {'A', 'B', 'C', 'D'}, std::string("ABCD")},
      // The value text as a number where it holds one: fixed point and
      // integers; minutes, "--:--" and anything else stay text.
      {"number", {'1', '2', '.', '5', '0', 0}, 12.5},
      {"number", {'-', '0', '.', '2', '5', 0}, -0.25},
      {"number", {'1', '2', '0', 0}, int64_t{120}},
      {"number", {'-', '7', 0}, int64_t{-7}},
      {"number", {'0', '6', ':', '3', '0', 0}, std::string("06:30")},
      {"number", {'-', '-', ':', '-', '-', 0}, std::string("--:--")},
      {"number", {'1', '2', '.', 0}, std::string("12.")},
      {"number", {'.', '5', 0}, std::string(".5")},
      {"number", {'-', 0}, std::string("-")},
      {"number", {0}, std::string("")},
      {"number", {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0', 0}, std::string("1234567890")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeValue(Type(c.type), c.data), c.expected) << c.type;
  }
  EXPECT_EQ(ValueText(Value{int64_t{-2}}), "-2");
  EXPECT_EQ(ValueText(Value{double{12.5f}}), "12.5");
  EXPECT_EQ(ValueText(Value{double{1023.97f}}), "1023.97");
  EXPECT_EQ(ValueText(Value{std::string("01:30")}), "01:30");
}

TEST(ValueTypes, WriteBytesAndBitCount) {
  struct {
    const char* type;
    const char* value;
    const char* bytes;
    int16_t bitCount;
  } cases[] = {
      {"digital", "1", "01 00", 15},
      {"digital", "on", "01 00", 15},
      {"digital", "off", "00 00", 15},
      {"int", "300", "2C 01", 15},
      {"int", "-2", "FE FF", 15},
      {"int", "65535", "FF FF", 15},
      {"int", "0x10", "10 00", 15},
      {"int", "010", "0A 00", 15},  // decimal, not octal
      {"long", "300", "2C 01 00 00", 31},
      {"long", "-1", "FF FF FF FF", 31},
      {"uint", "4294967295", "FF FF FF FF", 31},
      {"uint", "0x80002710", "10 27 00 80", 31},
      {"real", "21.5", "00 00 AC 41", 31},
      {"real", "1", "00 00 80 3F", 31},
      {"text", "10:75", "31 30 3A 37 35 00", 47},
      {"text:3", "AB", "41 42 00", 23},
  };
  for (const auto& c : cases) {
    std::string error;
    auto w = EncodeValue(Type(c.type), c.value, &error);
    ASSERT_TRUE(w) << c.type << " " << c.value << ": " << error;
    EXPECT_EQ(Hex(w->bytes), c.bytes) << c.type << " " << c.value;
    EXPECT_EQ(w->bitCount, c.bitCount) << c.type << " " << c.value;
    // The driver takes bitCount / 8 + 1 bytes: exactly the bytes laid out.
    EXPECT_EQ(static_cast<size_t>(w->bitCount / 8 + 1), w->bytes.size());
  }
}

TEST(ValueTypes, RefusesValuesThatDoNotFit) {
  struct {
    const char* type;
    const char* value;
  } cases[] = {
      {"digital", "2"},  {"digital", ""},        {"int", "65536"},       {"int", "-32769"},
      {"int", "1.5"},    {"int", "12abc"},       {"long", "4294967296"}, {"real", "abc"},
      {"uint", "-1"},    {"uint", "4294967296"}, {"real", "inf"},        {"real", "1e99"},
      {"text:3", "ABC"},  // no room for the terminator
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(EncodeValue(Type(c.type), c.value, &error)) << c.type << " " << c.value;
    EXPECT_NE(error.find(c.value), std::string::npos) << error;
  }
}

TEST(ValueTypes, DefaultFromTheDatabase) {
  struct {
    uint8_t dataType, textFormat;
    const char* expected;
  } cases[] = {
      {0, 0, "text"},    {9, 1, "text"},   {9, 2, "text"},   {2, 0, "digital"}, {4, 0, "digital"},
      {6, 0, "digital"}, {1, 3, "number"}, {3, 3, "number"}, {5, 3, "number"},  {5, 0, "int"},
      {7, 0, "hex"},     {8, 4, "hex"},    {10, 0, "hex"},   {15, 0, "hex"},
  };
  for (const auto& c : cases) {
    ParameterInfo p;
    p.dataType = c.dataType;
    p.textFormat = c.textFormat;
    EXPECT_EQ(DefaultValueType(&p).Name(), c.expected)
        << int(c.dataType) << "/" << int(c.textFormat);
  }
  EXPECT_EQ(DefaultValueType(nullptr).Name(), "int");
}

TEST(ValueTypes, MinutesOfDay) {
  struct {
    const char* text;
    std::optional<int64_t> minutes;
  } cases[] = {{"00:00", 0},
               {"06:30", 390},
               {"23:59", 1439},
               {"24:00", 1440},
               {"24:01", std::nullopt},
               {"06:60", std::nullopt},
               {"--:--", std::nullopt},
               {"21.50", std::nullopt},
               {"6:30", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(MinutesOfDay(c.text), c.minutes) << c.text;
}

}  // namespace
}  // namespace poll
