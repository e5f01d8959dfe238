// Lookups in the unit-type tables: by position, never by search.
#include "params/unit_types.h"

namespace {
// Answered for a position outside the templates loaded: size 0, so every
// caller sees a parameter without raw bytes.
const ParameterTemplate kEmptyTemplate = {};

// Bytes of the raw record of each data type; 10 to 15 carry none.
constexpr uint8_t kDataTypeSizes[16] = {18, 8, 6, 5, 3, 3, 2, 4, 2, 5, 0, 0, 0, 0, 0, 0};
}  // namespace

const ParameterTemplate* FindTemplate(uint8_t index, uint8_t subIndex) {
  int16_t position = static_cast<int16_t>(indexTable[index].firstTemplate + subIndex);
  if (position < 0 || position >= templateCount) return &kEmptyTemplate;
  // A sub-index behind an index's last row, or an index that the last load did
  // not name, would otherwise land on some other index's parameter.
  if (templateTable[position].index != index) return &kEmptyTemplate;
  return &templateTable[position];
}

const char* FindPrefix(uint8_t index) {
  for (int i = 0; i < prefixCount && i < kMaxPrefixes; ++i) {
    if (prefixTable[i].index == index) return prefixTable[i].text;
  }
  return nullptr;
}

uint8_t BlockSize(uint8_t index) { return indexTable[index].blockSize; }

uint8_t DataTypeSize(uint8_t dataType) {
  return dataType < sizeof kDataTypeSizes ? kDataTypeSizes[dataType] : 0;
}
