// One cached parameter, or one whole block, of one unit, and the writes that
// wait on it. Both are heap records with their bytes inline behind the fields.
#pragma once

#include <cstdint>

#include "params/parameter_model.h"
#include "records.h"

// status bits
constexpr uint16_t kRequestWanted = 1;
constexpr uint16_t kValueValid = 2;
constexpr uint16_t kRequestFailed = 4;

// point flags
constexpr uint8_t kWholeBlock = 1;
constexpr uint8_t kScanListRead = 2;
constexpr uint8_t kPeriodicRefresh = 4;

struct WriteChunk {
  uint8_t subIndex;
  uint8_t length;
  DCB* dcb;  // emptied when the host withdraws the write
  WriteChunk* next;
  void* requestNext;  // the index's chain of chunks by request
  uint8_t data[];     // length bytes
};

struct CacheElement {
  // The point as decoded when the element was made, block widened.
  PointAddress point;
  int16_t liveTime;
  uint32_t addedAt;
  uint32_t age;
  int16_t retries;
  uint16_t status;
  WriteChunk* writes;
  CacheElement* next;
  DCB* waitingDcb;
  // The index (cache/element_index.h): chains by block and by waiting
  // request, and the element's list place.
  void* blockNext;
  void* waitingNext;
  uint32_t place;
  uint32_t rank;
  uint8_t value[];  // length bytes
};
