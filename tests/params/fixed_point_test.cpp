// The 16-bit fixed point of the bus: decoding with the controllers' 3.13
// hundredths per fraction step, and encoding back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "params/conversion.h"

namespace {

std::string TwoDecimals(float v) {
  char text[32];
  snprintf(text, sizeof text, "%.2f", static_cast<double>(v));
  return text;
}

TEST(FixedPoint, TheThirtyTwoFractionSteps) {
  // Hundredths the controllers show for each 1/32 step; step 27 shows 85.
  const int hundredths[32] = {0,  3,  6,  9,  13, 16, 19, 22, 25, 28, 31, 34, 38, 41, 44, 47,
                              50, 53, 56, 59, 63, 66, 69, 72, 75, 78, 81, 85, 88, 91, 94, 97};
  for (int step = 0; step < 32; ++step) {
    SCOPED_TRACE(step);
    float whole = DecodeFixedPoint(static_cast<int16_t>(step));
    EXPECT_FLOAT_EQ(whole, hundredths[step] / 100.0f);
    // The same step above a whole part of 5.
    float five = DecodeFixedPoint(static_cast<int16_t>(5 * 32 + step));
    char expected[16];
    snprintf(expected, sizeof expected, "5.%02d", hundredths[step]);
    EXPECT_EQ(TwoDecimals(five), expected);
  }
}

// Every raw value decodes to the very float of the controllers' rounding
// done in full: the step times 3.13 in double, plus a half, truncated, then
// divided by 100 and added to the whole part, each rounded as it is stored.
TEST(FixedPoint, EveryRawValueDecodesAsTheFullComputation) {
  for (int raw = -32768; raw <= 32767; ++raw) {
    const int whole = raw >> 5;
    volatile double product = static_cast<double>(raw & 0x1F) * static_cast<double>(3.13f);
    const int hundredths = static_cast<int>(product + 0.5);  // NOLINT(bugprone-incorrect-roundings)
    volatile float quotient = static_cast<float>(hundredths) / 100.0f;
    volatile float expected = static_cast<float>(whole) + quotient;
    const float decoded = DecodeFixedPoint(static_cast<int16_t>(raw));
    ASSERT_EQ(std::memcmp(&decoded, const_cast<const float*>(&expected), sizeof decoded), 0) << raw;
  }
}

TEST(FixedPoint, DecodesWholePartsTowardsMinusInfinity) {
  struct Case {
    int16_t raw;
    const char* text;
  } cases[] = {
      {32, "1.00"},       {400, "12.50"}, {-47, "-1.47"}, {-32768, "-1024.00"},
      {32767, "1023.97"}, {-1, "-0.03"},  {0, "0.00"},    {-32, "-1.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(TwoDecimals(DecodeFixedPoint(c.raw)), c.text);
  }
  EXPECT_EQ(DecodeFixedPoint(400), 12.5f);
  EXPECT_EQ(DecodeFixedPoint(-32768), -1024.0f);
}

TEST(FixedPoint, EncodesWholePartAndTheNearestStep) {
  struct Case {
    float value;
    int16_t raw;
    const char* readsBack;
  } cases[] = {
      {1.0f, 32, "1.00"},
      {12.5f, 400, "12.50"},
      {-1.5f, -48, "-1.50"},
      {0.5f, 16, "0.50"},
      {21.5f, 688, "21.50"},
      {23.75f, 760, "23.75"},
      {-23.75f, -760, "-23.75"},
      {0.0f, 0, "0.00"},
      // Either side of halfway between steps 0 and 1 (1.565 hundredths).
      {0.0156f, 0, "0.00"},
      {0.0157f, 1, "0.03"},
      {-0.0157f, -1, "-0.03"},
      {0.99f, 32, "1.00"},
      {-1024.0f, -32768, "-1024.00"},
      {1023.99f, 32767, "1023.97"},
      {-1023.99f, -32768, "-1024.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(EncodeFixedPoint(c.value), c.raw);
    EXPECT_EQ(TwoDecimals(DecodeFixedPoint(EncodeFixedPoint(c.value))), c.readsBack);
  }
}

TEST(FixedPoint, RangeOfTheField) {
  EXPECT_TRUE(FixedPointInRange(-1024.0f));
  EXPECT_TRUE(FixedPointInRange(1023.99f));
  EXPECT_FALSE(FixedPointInRange(1024.0f));
  EXPECT_FALSE(FixedPointInRange(-1024.01f));
  EXPECT_FALSE(FixedPointInRange(NAN));
  EXPECT_FALSE(FixedPointInRange(INFINITY));
  // Outside the range the encoder saturates instead of overflowing.
  EXPECT_EQ(EncodeFixedPoint(1e30f), 32767);
  EXPECT_EQ(EncodeFixedPoint(-1e30f), -32768);
  EXPECT_EQ(EncodeFixedPoint(NAN), 0);
}

}  // namespace
