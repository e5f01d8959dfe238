// A value to write, as a client sends it, against the tag's type: what the
// driver gets, or the reason nothing is written.
#include "bus/write_value.h"

#include <gtest/gtest.h>

namespace gatewaytest {
namespace {

gateway::Tag TagOf(poll::ValueKind kind, double scale = 1, double offset = 0,
                   bool writable = true) {
  gateway::Tag t;
  t.name = "t";
  t.type.kind = kind;
  t.typeText = poll::ValueType{kind}.Name();
  t.scale = scale;
  t.offset = offset;
  t.writable = writable;
  return t;
}

struct Case {
  poll::ValueKind kind;
  double scale;
  double offset;
  const char* payload;
  const char* raw;    // what the driver gets; nullptr: refused
  const char* error;  // part of the reason when refused
};

class WriteValues : public ::testing::TestWithParam<Case> {};

TEST_P(WriteValues, AreConvertedOrRefused) {
  const Case& c = GetParam();
  std::string error;
  auto value = gateway::ParseWriteValue(TagOf(c.kind, c.scale, c.offset), c.payload, &error);
  if (c.raw) {
    ASSERT_TRUE(value) << c.payload << ": " << error;
    EXPECT_EQ(value->raw, c.raw) << c.payload;
  } else {
    EXPECT_FALSE(value) << c.payload << " gave " << value->raw;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.payload << ": " << error;
  }
}

using K = poll::ValueKind;
INSTANTIATE_TEST_SUITE_P(
    Payloads, WriteValues,
    ::testing::Values(Case{K::Real, 1, 0, "22.5", "22.5", ""},
                      Case{K::Real, 1, 0, "{\"value\": 19}", "19", ""},
                      Case{K::Real, 2, -1, "35.5", "18.25", ""},  // (35.5 + 1) / 2
                      Case{K::Int, 0.1, 0, "31.5", "315", ""},
                      Case{K::Int, 1, 0, "31.5", nullptr, "whole numbers"},
                      Case{K::Int, 1, 0, "70000", nullptr, "-32768..65535"},  // beyond 16 bits
                      Case{K::Digital, 1, 0, "true", "1", ""}, Case{K::Digital, 1, 0, "0", "0", ""},
                      Case{K::Real, 1, 0, "\"22.5\"", nullptr, "send a number"},
                      Case{K::Real, 1, 0, "abc", nullptr, "is not a value"},
                      Case{K::Real, 1, 0, "", nullptr, "is not a value"},
                      Case{K::Real, 1, 0, "[1]", nullptr, "send a number"},
                      Case{K::Real, 1, 0, "{\"value\": 1, \"x\": 2}", nullptr, "{\"value\""},
                      Case{K::Real, 1, 0, "1e999", nullptr, "is not a value"},
                      Case{K::Text, 1, 0, "\"Boiler\"", "Boiler", ""},
                      Case{K::Text, 1, 0, "plain words", "plain words", ""},
                      Case{K::Text, 1, 0, "12", nullptr, "send a string"}));

TEST(WriteValue, ATagNotWritableAndAnOversizedPayloadAreRefused) {
  std::string error;
  EXPECT_FALSE(gateway::ParseWriteValue(TagOf(K::Real, 1, 0, false), "1", &error));
  EXPECT_NE(error.find("not writable"), std::string::npos) << error;
  EXPECT_FALSE(gateway::ParseWriteValue(TagOf(K::Text), std::string(5000, 'a'), &error));
  EXPECT_NE(error.find("more than"), std::string::npos) << error;
}

}  // namespace
}  // namespace gatewaytest
