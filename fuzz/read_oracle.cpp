#include "read_oracle.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace fuzz {
namespace {

constexpr size_t kStaging = 32;
constexpr int kFixedPoint = 0, kInteger = 1, kMinutes = 5;

struct Staged {
  uint8_t bytes[kStaging] = {};
  int encoding = 0;
};

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// 11 integer bits and 5 fraction bits, each fraction step 3.13 hundredths,
// every step rounded to the precision it is defined in.
float FixedPoint(int16_t raw) {
  const int whole = raw >> 5;
  volatile double product = static_cast<double>(raw & 0x1F) * static_cast<double>(3.13f);
  const int hundredths = static_cast<int>(product + 0.5);
  volatile float quotient = static_cast<float>(hundredths) / 100.0f;
  volatile float sum = static_cast<float>(whole) + quotient;
  return sum;
}

void Field(Staged* s, uint8_t attribute, uint16_t field) {
  s->encoding = (attribute >> 2) & 7;
  if (s->encoding == kFixedPoint) {
    const float v = FixedPoint(static_cast<int16_t>(field));
    std::memcpy(s->bytes, &v, sizeof v);
  } else if (s->encoding == kInteger) {
    const uint32_t v = field;
    std::memcpy(s->bytes, &v, sizeof v);
  } else if (s->encoding == kMinutes) {
    std::memcpy(s->bytes, &field, sizeof field);
  }
}

bool Stage(uint8_t dataType, const uint8_t* r, Staged* s) {
  switch (dataType) {
    case 0:
      std::memcpy(s->bytes, r, 16);
      return true;
    case 1:
      Field(s, r[0], Le16(r + 4));
      return true;
    case 2:
      s->bytes[0] = s->bytes[1] = (r[4] & 1) != 0 ? 255 : 0;
      return true;
    case 3:
    case 5:
      Field(s, r[0], Le16(r + 1));
      return true;
    case 4:
    case 6:
      s->bytes[0] = s->bytes[1] = (r[1] & 1) != 0 ? 255 : 0;
      return true;
    case 7:
    case 8:
      return true;
    case 9:
      std::memcpy(s->bytes, r, 5);
      return true;
    default:
      return false;
  }
}

bool Text(uint8_t textFormat, const Staged& s, Bytes* data) {
  const size_t room = data->size();
  char* out = reinterpret_cast<char*>(data->data());
  if (textFormat == 0) {
    for (size_t i = 0; i < room && i < kStaging && s.bytes[i] != 0; ++i) out[i] = s.bytes[i];
    return true;
  }
  if (textFormat == 1 || textFormat == 2) {
    int32_t seconds;
    std::memcpy(&seconds, s.bytes, sizeof seconds);
    const time_t t = seconds;
    struct tm broken = {};
    if (gmtime_r(&t, &broken) == nullptr) return false;
    if (textFormat == 1 && room >= 15) {
      std::snprintf(out, room, "%04u-%02u-%02u", unsigned(broken.tm_year + 1900),
                    unsigned(broken.tm_mon + 1), unsigned(broken.tm_mday));
      return true;
    }
    if (textFormat == 2 && room >= 10) {
      std::snprintf(out, room, "%02u:%02u", unsigned(broken.tm_hour), unsigned(broken.tm_min));
      return true;
    }
    return false;
  }
  if (textFormat != 3 || room < 10) return false;
  if (s.encoding == kFixedPoint) {
    float v;
    std::memcpy(&v, s.bytes, sizeof v);
    std::snprintf(out, room, "%02.2f", static_cast<double>(v));
  } else if (s.encoding == kMinutes) {
    const uint16_t m = Le16(s.bytes);
    if (m == 0xFFFF) {
      std::snprintf(out, room, "--:--");
    } else {
      std::snprintf(out, room, "%02u:%02u", m / 60u, m % 60u);
    }
  }
  return true;  // an encoding without a text leaves the area as it was
}

}  // namespace

std::optional<ReadOutcome> ExpectedRead(uint8_t dataType, uint8_t textFormat, const Bytes& record,
                                        uint8_t valueType, uint16_t dataLength) {
  static const size_t kSizes[10] = {18, 8, 6, 5, 3, 3, 2, 4, 2, 5};
  if (dataType >= 10) return std::nullopt;
  ReadOutcome outcome;
  outcome.data.assign(dataLength, 0);
  if (record.size() < kSizes[dataType]) return outcome;
  Staged s;
  Stage(dataType, record.data(), &s);
  size_t count = 0;
  if (valueType == 0 || valueType == 1) count = 2;
  if (valueType == 2) count = 4;
  if (count != 0) {
    outcome.delivered = dataLength >= count;
    if (outcome.delivered) std::memcpy(outcome.data.data(), s.bytes, count);
  } else if (valueType == 7) {
    outcome.delivered = Text(textFormat, s, &outcome.data);
  }
  return outcome;
}

}  // namespace fuzz
