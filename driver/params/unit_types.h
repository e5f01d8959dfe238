// The unit-type database and its process-wide lookup tables.
#pragma once

#include <cstdint>

#include "records/parameter_model.h"

extern ParameterTemplate templateTable[kMaxTemplates];
extern int16_t templateCount;  // templates loaded by the last load
extern IndexEntry indexTable[256];
extern PrefixRecord prefixTable[kMaxPrefixes];
extern int16_t prefixCount;

// 1 when the file was read to its end and gave at least one row: the tables
// now hold it. 0 on failure, with the tables in use left exactly as they were.
int16_t LoadUnitTypeDatabase();
// Why the last load failed, for the trace log and the open error message;
// empty after a load that succeeded.
const char* UnitTypeLoadProblem();
// Answered for a position outside the templates loaded: size 0, so every
// caller sees a parameter without raw bytes.
extern const ParameterTemplate kEmptyTemplate;

// The template at firstTemplate(index) + subIndex; an empty template (all
// zero, size 0) when that position lies outside the templates loaded or holds
// a template of another index. Inline: every request's point is decoded with
// it, on entry and at every pass.
inline const ParameterTemplate* FindTemplate(uint8_t index, uint8_t subIndex) {
  const auto position = static_cast<int16_t>(indexTable[index].firstTemplate + subIndex);
  if (position < 0 || position >= templateCount) return &kEmptyTemplate;
  // A sub-index behind an index's last row, or an index that the last load did
  // not name, would otherwise land on some other index's parameter.
  if (templateTable[position].index != index) return &kEmptyTemplate;
  return &templateTable[position];
}
// The prefix text of an index, or null.
const char* FindPrefix(uint8_t index);
uint8_t BlockSize(uint8_t index);
uint8_t DataTypeSize(uint8_t dataType);
