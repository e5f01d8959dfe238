// Turns a cached raw record into the value a read request asks for: first into
// staging bytes by the parameter's data type, then into the request's data
// area by its value type (for texts, by the parameter's text format).
#include <cstdio>
#include <cstring>
#include <ctime>

#include "params/conversion.h"
#include "params/raw_record.h"
#include "params/unit_types.h"
#include "platform/system.h"

namespace {

constexpr int kStagingSize = 32;

// Staging bytes of one conversion. Bytes the data type does not produce stay
// zero, so a request never receives leftovers of an earlier one.
struct Staging {
  uint8_t bytes[kStagingSize];
  int encoding;
};

void SetOnOff(Staging* s, bool on) { s->bytes[0] = s->bytes[1] = on ? 255 : 0; }

// Fills the staging bytes from the record; false when the record does not lie
// inside the element (or the point has no template).
bool Stage(const CacheElement* element, const ParameterTemplate* t, Staging* s) {
  if (t->size == 0 && t->dataType < 10) return false;  // the empty template
  const uint8_t* raw = t->size != 0 ? RecordWithin(element, t, t->size) : nullptr;
  switch (t->dataType) {
    case 0:
      if (raw == nullptr) return false;
      memcpy(s->bytes, raw, 16);
      s->bytes[16] = 0;
      return true;
    case 1:
      if (raw == nullptr) return false;
      s->encoding = ValueEncoding(raw[0]);
      DecodeValueField(s->bytes, s->encoding, Le16(raw + 4));
      return true;
    case 2:
      if (raw == nullptr) return false;
      SetOnOff(s, (raw[4] & 1) != 0);
      return true;
    case 3:
    case 5:
      if (raw == nullptr) return false;
      s->encoding = ValueEncoding(raw[0]);
      DecodeValueField(s->bytes, s->encoding, Le16(raw + 1));
      return true;
    case 4:
    case 6:
      if (raw == nullptr) return false;
      SetOnOff(s, (raw[1] & 1) != 0);
      return true;
    case 7:
    case 8:
      return raw != nullptr;
    case 9:
      if (raw == nullptr) return false;
      memcpy(s->bytes, raw, 5);
      return true;
    default: {
      // Unconverted raw bytes: as many as the element holds from the record
      // on, at most the staging size.
      int start = RecordStart(element, t);
      if (start > element->point.length) return false;
      int count = element->point.length - start;
      if (count > kStagingSize) count = kStagingSize;
      memcpy(s->bytes, element->value + start, static_cast<size_t>(count));
      return true;
    }
  }
}

// The room the request's area gives an answer of `answer` bytes: its stated
// size, or the answer's own when the host left the size unstated (0).
unsigned Room(const DCB* request, unsigned answer) {
  return request->dataLength != 0 ? request->dataLength : answer;
}

// The least room of each text: a plain text of 16 characters and its
// terminator, a date, a time of day and a value text.
constexpr unsigned kPlainTextRoom = 17;
constexpr unsigned kDateRoom = 15;
constexpr unsigned kShortTextRoom = 10;

int16_t DeliverBytes(DCB* request, const Staging& s, int count) {
  if (Room(request, static_cast<unsigned>(count)) < static_cast<unsigned>(count)) return 0;
  memcpy(request->data, s.bytes, static_cast<size_t>(count));
  return 1;
}

int16_t DeliverText(DCB* request, const ParameterTemplate* t, const Staging& s) {
  char* out = reinterpret_cast<char*>(request->data);
  switch (t->textFormat) {
    case 0: {
      const unsigned room = Room(request, kPlainTextRoom);
      unsigned count = room < kStagingSize ? room : kStagingSize;
      unsigned i = 0;
      for (; i < count && s.bytes[i] != 0; ++i) out[i] = static_cast<char>(s.bytes[i]);
      for (; i < count; ++i) out[i] = 0;
      return 1;
    }
    case 1:
    case 2: {
      struct tm broken = {};
      if (!BreakDownUtc(static_cast<int32_t>(Le32(s.bytes)), &broken)) return 0;
      if (t->textFormat == 1) {
        const unsigned room = Room(request, kDateRoom);
        if (room < kDateRoom) return 0;
        snprintf(out, room, "%04u-%02u-%02u", static_cast<unsigned>(broken.tm_year + 1900),
                 static_cast<unsigned>(broken.tm_mon + 1), static_cast<unsigned>(broken.tm_mday));
      } else {
        const unsigned room = Room(request, kShortTextRoom);
        if (room < kShortTextRoom) return 0;
        snprintf(out, room, "%02u:%02u", static_cast<unsigned>(broken.tm_hour),
                 static_cast<unsigned>(broken.tm_min));
      }
      return 1;
    }
    case 3: {
      const unsigned room = Room(request, kShortTextRoom);
      if (room < kShortTextRoom) return 0;
      if (s.encoding == kEncodingFixedPoint) {
        float value;
        memcpy(&value, s.bytes, sizeof value);
        snprintf(out, room, "%02.2f", static_cast<double>(value));
      } else if (s.encoding == kEncodingMinutes) {
        uint16_t minutes = Le16(s.bytes);
        if (minutes == kNoTime) {
          snprintf(out, room, "--:--");
        } else {
          snprintf(out, room, "%02u:%02u", minutes / 60u, minutes % 60u);
        }
      }
      // Other encodings have no text: the request completes unchanged.
      return 1;
    }
    default:
      return 0;
  }
}

}  // namespace

int16_t ConvertForRead(DCB* request, const CacheElement* element, const PointAddress& point) {
  if (IsUnitRequest(request)) return (element->status & kValueValid) != 0 ? 1 : 0;
  if ((element->status & kValueValid) == 0) return 0;
  if (request->data == nullptr) return 0;

  const ParameterTemplate* t = FindTemplate(point.index, point.subIndex);
  Staging staging = {};
  if (!Stage(element, t, &staging)) return 0;

  switch (request->valueType) {
    case kValueTypeOnOff:
    case kValueTypeWord:
      return DeliverBytes(request, staging, 2);
    case kValueTypeLong:
      return DeliverBytes(request, staging, 4);
    case kValueTypeText:
      return DeliverText(request, t, staging);
    default:
      return 0;
  }
}
