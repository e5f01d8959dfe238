// Builds the bytes of a write: the cached raw record of the parameter with its
// value part replaced by the request's value.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "params/conversion.h"
#include "params/raw_record.h"
#include "params/unit_types.h"
#include "platform/system.h"

namespace {

constexpr int kMinOutput = 18;
constexpr int kTextBytes = 16;
constexpr int kTimeRecordSize = 5;
constexpr int kTimeBytes = 4;

// The chunk's value bytes as a terminated text; they arrive unterminated.
struct ValueText {
  char text[64];
};
ValueText TextOf(const WriteChunk* chunk) {
  ValueText v = {};
  size_t n = chunk->length < sizeof v.text - 1 ? chunk->length : sizeof v.text - 1;
  memcpy(v.text, chunk->data, n);
  return v;
}

// Where the 16-bit value field sits and how long the record is, for the data
// types that have one. False for the others.
bool ValueFieldOf(uint8_t dataType, int* fieldOffset, int* recordLength) {
  switch (dataType) {
    case 1:
      *fieldOffset = 4;
      *recordLength = 8;
      return true;
    case 3:
      *fieldOffset = 1;
      *recordLength = 5;
      return true;
    case 5:
      *fieldOffset = 1;
      *recordLength = 3;
      return true;
    default:
      return false;
  }
}

// A decimal number such as "21.5", "-3" or ".75", blanks around it allowed.
// Parsed here rather than with the C library so that the host's locale cannot
// change what a decimal point is.
bool ParseDecimal(const char* text, double* out) {
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  double mantissa = 0;
  double scale = 1;
  int digits = 0;
  for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
    if (digits < 15)
      mantissa = mantissa * 10 + (*p - '0');
    else
      return false;  // far beyond anything a 16-bit field holds
  }
  if (*p == '.') {
    ++p;
    for (; *p >= '0' && *p <= '9'; ++p) {
      if (digits < 15) {
        mantissa = mantissa * 10 + (*p - '0');
        scale *= 10;
        ++digits;
      }
    }
  }
  if (digits == 0) return false;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p != 0) return false;
  double value = mantissa / scale;
  *out = negative ? -value : value;
  return true;
}

// "hh:mm" as minutes of the day, at most 1440; 65535 when not both numbers
// can be read.
uint16_t MinutesOf(const char* text) {
  unsigned hours = 0;
  unsigned minutes = 0;
  if (sscanf(text, "%02u:%02u", &hours, &minutes) != 2) return kNoTime;
  uint16_t total = static_cast<uint16_t>(hours * 60 + minutes);
  return total > kMinutesPerDay ? kMinutesPerDay : total;
}

// A date or a time of day put into the cached time, composed in UTC; the
// current time when the text cannot be read or the result not composed.
int32_t ComposeTime(uint8_t textFormat, const uint8_t* raw, const char* text) {
  struct tm broken = {};
  if (!BreakDownUtc(static_cast<int32_t>(Le32(raw)), &broken)) return CurrentUtcSeconds();
  bool read;
  if (textFormat == 1) {
    unsigned year = 0, month = 0, day = 0;
    read = sscanf(text, "%04u-%02u-%02u", &year, &month, &day) == 3;
    broken.tm_year = static_cast<int>(year) - 1900;
    broken.tm_mon = static_cast<int>(month) - 1;
    broken.tm_mday = static_cast<int>(day);
  } else {
    unsigned hours = 0, minutes = 0;
    read = sscanf(text, "%02u:%02u", &hours, &minutes) == 2;
    broken.tm_hour = static_cast<int>(hours);
    broken.tm_min = static_cast<int>(minutes);
  }
  broken.tm_isdst = 0;
  int32_t seconds = 0;
  if (!read || !ComposeUtc(&broken, &seconds)) return CurrentUtcSeconds();
  return seconds;
}

uint16_t OnOff(const CacheElement* element, const ParameterTemplate* t, const WriteChunk* chunk,
               uint8_t* out) {
  int length;
  int flagByte;
  switch (t->dataType) {
    case 2:
      length = 6, flagByte = 4;
      break;
    case 4:
      length = 3, flagByte = 1;
      break;
    case 6:
      length = 2, flagByte = 1;
      break;
    default:
      return 0;
  }
  const uint8_t* raw = RecordWithin(element, t, length);
  if (raw == nullptr) return 0;
  memcpy(out, raw, static_cast<size_t>(length));
  bool on = chunk->length > 0 && chunk->data[0] != 0;
  out[flagByte] = on ? 255 : 0;
  return static_cast<uint16_t>(length);
}

uint16_t Number(const CacheElement* element, const ParameterTemplate* t, const WriteChunk* chunk,
                uint8_t* out) {
  int field, length;
  if (!ValueFieldOf(t->dataType, &field, &length)) return 0;
  const uint8_t* raw = RecordWithin(element, t, length);
  if (raw == nullptr) return 0;
  return EncodeValueField(field, ValueEncoding(raw[0]), out, raw, chunk->data, chunk->length,
                          length);
}

uint16_t Text(const CacheElement* element, const ParameterTemplate* t, const WriteChunk* chunk,
              uint8_t* out) {
  switch (t->textFormat) {
    case 0: {
      // Only the text part is sent, so the cached record just fills the
      // output behind it, as far as the element holds it.
      memset(out, 0, kMinOutput);
      int start = RecordStart(element, t);
      int cached = element->point.length - start;
      if (cached > kMinOutput) cached = kMinOutput;
      if (cached > 0) memcpy(out, element->value + start, static_cast<size_t>(cached));
      int n = chunk->length < kTextBytes ? chunk->length : kTextBytes;
      memcpy(out, chunk->data, static_cast<size_t>(n));
      return static_cast<uint16_t>(n);
    }
    case 1:
    case 2: {
      const uint8_t* raw = RecordWithin(element, t, kTimeBytes);
      if (raw == nullptr) return 0;
      int32_t seconds = ComposeTime(t->textFormat, raw, TextOf(chunk).text);
      PutLe32(out, static_cast<uint32_t>(seconds));
      out[4] = 0;
      return kTimeRecordSize;
    }
    case 3: {
      int field, length;
      if (!ValueFieldOf(t->dataType, &field, &length)) return 0;
      const uint8_t* raw = RecordWithin(element, t, length);
      if (raw == nullptr) return 0;
      memcpy(out, raw, static_cast<size_t>(length));
      int encoding = ValueEncoding(raw[0]);
      ValueText value = TextOf(chunk);
      if (encoding == kEncodingFixedPoint) {
        double number = 0;
        // A text that is no decimal number, or one the field cannot hold, is
        // refused rather than written as some other value.
        if (!ParseDecimal(value.text, &number)) return 0;
        float x = static_cast<float>(number);
        if (!FixedPointInRange(x)) return 0;
        PutLe16(out + field, static_cast<uint16_t>(EncodeFixedPoint(x)));
      } else if (encoding == kEncodingMinutes) {
        PutLe16(out + field, MinutesOf(value.text));
      }
      return static_cast<uint16_t>(length);
    }
    default:
      return 0;
  }
}

}  // namespace

uint16_t ConvertForWrite(const CacheElement* element, const WriteChunk* chunk, uint8_t* out,
                         int room, const DCB* request) {
  if (request == nullptr || element == nullptr || chunk == nullptr || out == nullptr) return 0;
  if (room < kMinOutput) return 0;
  // A write that could not supply its value carries no bytes: nothing of it
  // is built, rather than zeros or the current time in the value's place.
  if (chunk->length == 0) return 0;
  const ParameterTemplate* t = FindTemplate(element->point.index, chunk->subIndex);
  if (t->size == 0 && t->dataType < 10) return 0;  // the empty template

  switch (request->valueType) {
    case kValueTypeOnOff:
      return OnOff(element, t, chunk, out);
    case kValueTypeWord:
    case kValueTypeLong:
      return Number(element, t, chunk, out);
    case kValueTypeText:
      return Text(element, t, chunk, out);
    default:
      return 0;
  }
}
