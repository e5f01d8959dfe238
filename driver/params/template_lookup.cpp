// Lookups in the unit-type tables: by position, never by search (FindTemplate
// is inline in params/unit_types.h).
#include "params/unit_types.h"

const ParameterTemplate kEmptyTemplate = {};

namespace {
// Bytes of the raw record of each data type; 10 to 15 carry none.
constexpr uint8_t kDataTypeSizes[16] = {18, 8, 6, 5, 3, 3, 2, 4, 2, 5, 0, 0, 0, 0, 0, 0};
}  // namespace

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
