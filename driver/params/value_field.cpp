// The 16-bit value field of data types 1, 3 and 5, read into staging bytes and
// written from the host's value bytes, by the record's value encoding.
#include <cmath>
#include <cstring>

#include "params/conversion.h"
#include "params/raw_record.h"

void DecodeValueField(uint8_t* staging, int encoding, uint16_t field) {
  switch (encoding) {
    case kEncodingFixedPoint: {
      float value = DecodeFixedPoint(static_cast<int16_t>(field));
      memcpy(staging, &value, sizeof value);
      break;
    }
    case kEncodingInteger:
      PutLe32(staging, field);
      break;
    case kEncodingMinutes:
      PutLe16(staging, field);
      break;
    default:
      break;
  }
}

uint16_t EncodeValueField(int fieldOffset, int encoding, uint8_t* out, const uint8_t* raw,
                          const uint8_t* value, int valueLength, int recordLength) {
  memcpy(out, raw, static_cast<size_t>(recordLength));
  // Bytes the write did not carry count as zero.
  uint8_t bytes[4] = {};
  int carried = valueLength < 0 ? 0 : (valueLength > 4 ? 4 : valueLength);
  if (value != nullptr && carried > 0) memcpy(bytes, value, static_cast<size_t>(carried));

  switch (encoding) {
    case kEncodingFixedPoint: {
      float x;
      memcpy(&x, bytes, sizeof x);
      if (!FixedPointInRange(x)) return 0;  // NaN, infinite or beyond the field
      PutLe16(out + fieldOffset, static_cast<uint16_t>(EncodeFixedPoint(x)));
      break;
    }
    case kEncodingInteger:
      // The field and the two bytes behind it; behind a 3-byte record they are
      // not sent.
      memcpy(out + fieldOffset, bytes, 4);
      break;
    case kEncodingMinutes:
      memcpy(out + fieldOffset, bytes, 2);
      break;
    default:
      break;
  }
  return static_cast<uint16_t>(recordLength);
}
