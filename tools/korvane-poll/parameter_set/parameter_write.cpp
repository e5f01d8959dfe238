#include "parameter_set/parameter_write.h"

#include <korvane_decode/parameters.h>

#include <cstdio>
#include <optional>

namespace poll {
namespace {

using korvane_decode::Bytes;

constexpr size_t kTextBytes = 16;
constexpr uint8_t kFixedPoint = 0;
constexpr uint8_t kInteger = 1;
constexpr uint8_t kMinutes = 5;
constexpr double kStep = 0.0313;  // of a fixed-point fraction step, as the driver counts it

struct ValueField {
  size_t offset;
  size_t record;
};

std::optional<ValueField> ValueFieldOf(uint8_t dataType) {
  switch (dataType) {
    case 1:
      return ValueField{4, 8};
    case 3:
      return ValueField{1, 5};
    case 5:
      return ValueField{1, 3};
    default:
      return std::nullopt;
  }
}

std::optional<size_t> OnOffByte(uint8_t dataType) {
  switch (dataType) {
    case 2:
      return 4;
    case 4:
    case 6:
      return 1;
    default:
      return std::nullopt;
  }
}

uint8_t Encoding(uint8_t attribute) { return (attribute >> 2) & 0x07; }

// The bytes of the value field a write of the encoding sets: an integer
// write carries four bytes, the field and the two behind it as far as the
// record goes.
Bytes FieldBytes(const Bytes& r, const ValueField& f) {
  const size_t end = Encoding(r[0]) == kInteger ? std::min(f.offset + 4, f.record) : f.offset + 2;
  return Bytes(r.begin() + static_cast<std::ptrdiff_t>(f.offset),
               r.begin() + static_cast<std::ptrdiff_t>(end));
}

int32_t Seconds(const Bytes& r) {
  return static_cast<int32_t>(r[0] | (r[1] << 8) | (r[2] << 16) | (uint32_t{r[3]} << 24));
}

// The date ("2024-05-01") or the time of day ("06:12") of a time record, as
// text format 1 or 2 writes it.
std::string TimePart(uint8_t textFormat, const Bytes& r) {
  const std::string iso = korvane_decode::IsoTime(Seconds(r));
  return textFormat == 1 ? iso.substr(0, 10) : iso.substr(11, 5);
}

// The value part of a record, or nothing when no write sets any of it.
std::optional<Bytes> ValuePart(uint8_t dataType, uint8_t textFormat, const Bytes& r) {
  const size_t size = korvane_decode::DataTypeSize(dataType);
  if (size == 0 || r.size() < size) return std::nullopt;
  if (dataType == 0 && textFormat == 0) return Bytes(r.begin(), r.begin() + kTextBytes);
  if (const auto at = OnOffByte(dataType)) return Bytes{static_cast<uint8_t>(r[*at] & 1)};
  if (const auto field = ValueFieldOf(dataType)) {
    const uint8_t e = Encoding(r[0]);
    if (e != kFixedPoint && e != kInteger && e != kMinutes) return std::nullopt;
    return FieldBytes(r, *field);
  }
  if (dataType == 9 && (textFormat == 1 || textFormat == 2)) {
    const std::string part = TimePart(textFormat, r);
    return Bytes(part.begin(), part.end());
  }
  return std::nullopt;
}

std::string Number(uint32_t v) { return std::to_string(v); }

PlannedWrite Unwritable(const std::string& reason) {
  PlannedWrite w;
  w.action = PlannedWrite::Action::Unwritable;
  w.reason = reason;
  return w;
}

}  // namespace

std::string FixedPointWriteText(int16_t raw) {
  // The driver splits the number at the decimal point (towards zero) and
  // takes the step of the fraction nearest to it: the step itself is written,
  // half a step away from either neighbour.
  const int whole = raw / 32;
  const int steps = raw - whole * 32;
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", whole + steps * kStep);
  return text;
}

bool SameValue(uint8_t dataType, uint8_t textFormat, const Bytes& a, const Bytes& b) {
  const auto pa = ValuePart(dataType, textFormat, a);
  const auto pb = ValuePart(dataType, textFormat, b);
  if (!pa || !pb) return a == b;
  if (ValueFieldOf(dataType) && a[0] != b[0]) return false;  // another encoding
  return *pa == *pb;
}

PlannedWrite PlanWrite(uint8_t dataType, uint8_t textFormat, const Bytes& current,
                       const Bytes& wanted) {
  PlannedWrite w;
  if (current == wanted) return w;
  const size_t size = korvane_decode::DataTypeSize(dataType);
  if (size == 0 || (dataType >= 7 && dataType != 9)) {
    return Unwritable("data type " + std::to_string(dataType) + " has no write conversion");
  }
  if (current.size() < size || wanted.size() < size) {
    return Unwritable("a record shorter than the " + std::to_string(size) +
                      " bytes of its data type");
  }
  const auto field = ValueFieldOf(dataType);
  if (field && current[0] != wanted[0]) {
    return Unwritable("the attribute byte differs (value encoding " +
                      std::to_string(Encoding(current[0])) + ", wanted " +
                      std::to_string(Encoding(wanted[0])) + "); a write keeps the unit's");
  }
  const auto now = ValuePart(dataType, textFormat, current);
  const auto want = ValuePart(dataType, textFormat, wanted);
  if (!now || !want) {
    return Unwritable("no write conversion for data type " + std::to_string(dataType) +
                      " with text format " + std::to_string(textFormat) +
                      (field ? " and value encoding " + std::to_string(Encoding(wanted[0])) : ""));
  }
  if (*now == *want) {
    w.action = PlannedWrite::Action::Skip;
    w.reason = "only bytes that no write sets differ";
    return w;
  }
  w.action = PlannedWrite::Action::Write;
  // Text goes as all its bytes, zeros included (for data type 0 all sixteen),
  // so that a shorter text leaves nothing of the longer one behind.
  if (dataType == 0 || (!OnOffByte(dataType) && !field)) {
    w.type = ValueType{ValueKind::Text};
    w.value.assign(want->begin(), want->end());
  } else if (OnOffByte(dataType)) {
    w.type = ValueType{ValueKind::Digital};
    w.value = (*want)[0] ? "1" : "0";
  } else {
    const uint8_t e = Encoding(wanted[0]);
    if (e == kFixedPoint) {
      w.type = ValueType{ValueKind::Real};
      w.value = FixedPointWriteText(static_cast<int16_t>((*want)[0] | ((*want)[1] << 8)));
    } else {
      uint32_t v = 0;
      for (size_t i = 0; i < want->size(); ++i) v |= uint32_t{(*want)[i]} << (8 * i);
      w.type = ValueType{ValueKind::Long};
      w.value = Number(v);
    }
  }
  return w;
}

}  // namespace poll
