// The parameter model: templates loaded from the unit-type database and the
// decoded address of a request's point.
#pragma once

#include <cstdint>

struct ParameterTemplate {
  uint8_t index;
  uint8_t subIndex;
  uint8_t dataType;
  uint8_t textFormat;
  uint8_t offset;
  uint8_t size;
};
static_assert(sizeof(ParameterTemplate) == 6);

struct IndexEntry {
  int16_t firstTemplate;
  uint8_t blockSize;
};

constexpr int kPrefixTextSize = 16;  // 15 characters and the terminator
struct PrefixRecord {
  uint8_t index;
  char text[kPrefixTextSize];
};

struct PointAddress {
  uint8_t network;
  uint8_t node;
  int16_t unitType;
  uint8_t group;
  uint8_t index;
  uint8_t subIndex;
  uint8_t flags;
  uint8_t length;
};

constexpr int kMaxTemplates = 1024;
constexpr int kMaxPrefixes = 256;
constexpr uint8_t kUnitBlockIndex = 128;
