// Access to a parameter's raw record inside a cache element, bounded by the
// element's value bytes. Used only by the conversions.
#pragma once

#include <cstdint>

#include "records/cache_element.h"
#include "records/parameter_model.h"

// Value encoding: bits 2-4 of the attribute byte.
constexpr int kEncodingFixedPoint = 0;
constexpr int kEncodingInteger = 1;
constexpr int kEncodingMinutes = 5;
constexpr uint16_t kNoTime = 65535;
constexpr uint16_t kMinutesPerDay = 1440;

inline int ValueEncoding(uint8_t attribute) { return (attribute >> 2) & 0x07; }

// Where the parameter's record starts within the element: at the template's
// offset for a whole block, else at the start.
inline int RecordStart(const CacheElement* element, const ParameterTemplate* t) {
  return (element->point.flags & kWholeBlock) != 0 ? t->offset : 0;
}

// The record when the element holds at least `needed` bytes from its start,
// else null: a template that reaches past the element is never followed.
inline const uint8_t* RecordWithin(const CacheElement* element, const ParameterTemplate* t,
                                   int needed) {
  int start = RecordStart(element, t);
  if (needed < 0 || start + needed > element->point.length) return nullptr;
  return element->value + start;
}

inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
