// The unit-type database and its process-wide lookup tables.
#pragma once

#include <cstdint>

#include "params/parameter_model.h"

extern ParameterTemplate templateTable[kMaxTemplates];
extern int16_t templateCount;  // templates loaded by the last load
extern IndexEntry indexTable[256];
extern PrefixRecord prefixTable[kMaxPrefixes];
extern int16_t prefixCount;

// 1 when the file was read to its end, 0 on failure.
int16_t LoadUnitTypeDatabase();
// Why the last load failed, for the trace log and the open error message;
// empty after a load that succeeded.
const char* UnitTypeLoadProblem();
// The template at firstTemplate(index) + subIndex; an empty template (all
// zero, size 0) when that position lies outside the templates loaded or holds
// a template of another index.
const ParameterTemplate* FindTemplate(uint8_t index, uint8_t subIndex);
// The prefix text of an index, or null.
const char* FindPrefix(uint8_t index);
uint8_t BlockSize(uint8_t index);
uint8_t DataTypeSize(uint8_t dataType);
