// The bus's 16-bit fixed point: 11 integer bits and 5 fraction bits, whose
// fraction steps the controllers show as hundredths of 3.13 each.
//
// The driver is x87 code; the volatile stores round each intermediate to the
// precision the arithmetic is defined in, so results do not depend on what the
// compiler keeps in 80-bit registers.
#include <cmath>

#include "params/conversion.h"

namespace {
const float kStepHundredths = 3.13f;

// The hundredths each of the 32 fraction steps shows: the step times 3.13
// (as a float), plus a half, truncated, which is the controllers' own
// rounding. A table, as every read of a fixed-point value converts one.
constexpr int kHundredths[32] = {0,  3,  6,  9,  13, 16, 19, 22, 25, 28, 31, 34, 38, 41, 44, 47,
                                 50, 53, 56, 59, 63, 66, 69, 72, 75, 78, 81, 85, 88, 91, 94, 97};
}  // namespace

float DecodeFixedPoint(int16_t raw) {
  int whole = raw >> 5;  // rounds towards minus infinity
  volatile float quotient = static_cast<float>(kHundredths[raw & 0x1F]) / 100.0f;
  volatile float sum = static_cast<float>(whole) + quotient;
  return sum;
}

bool FixedPointInRange(float x) { return x >= -1024.0f && x < 1024.0f; }

int16_t EncodeFixedPoint(float x) {
  // Outside the range the raw value cannot hold the number; the writers refuse
  // such values before they get here, and this saturates rather than letting
  // the conversion to an integer overflow.
  if (std::isnan(x)) return 0;
  if (x >= 1024.0f) return 32767;
  if (x < -1024.0f) return -32768;
  int whole = static_cast<int>(x);  // towards zero
  volatile double fraction = static_cast<double>(x) - whole;
  volatile double scaled = fraction * 100.0;
  volatile double steps = scaled / static_cast<double>(kStepHundredths);
  // The nearest step, halves away from zero: every number a step reads as
  // goes out as that step (21.50 as step 16 of 21, not 15 for 15.97 steps).
  // A fraction nearer the next whole number than the last step is 32 steps,
  // the next whole number; above 1023.97 the field's largest value is the
  // nearest.
  int raw = whole * 32 + static_cast<int>(std::lround(steps));
  if (raw > 32767) return 32767;
  if (raw < -32768) return -32768;
  return static_cast<int16_t>(raw);
}
