// One cached parameter, or one whole block, of one unit, and the writes that
// wait on it. Both are heap records with their bytes inline behind the fields.
#pragma once

#include <cstddef>
#include <cstdint>

#include "records/host/host_records.h"
#include "records/parameter_model.h"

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
  uint8_t data[];     // length bytes; none when the request could not supply its value
};

// A lookup reads the point and the block chain's link of every element of a
// chain: they come first, within 16 bytes, and as the heap hands out 16-byte
// aligned chunks a step along a chain touches one cache line.
struct CacheElement {
  PointAddress point;  // as decoded when the element was made, block widened
  int16_t liveTime;
  void* blockNext;  // the index's chain by block (cache/element_index.h)
  CacheElement* next;
  uint16_t status;
  int16_t retries;
  uint32_t age;
  DCB* waitingDcb;
  void* waitingNext;  // the index's chain by waiting request
  uint32_t place;     // the element's list place, kept by the index
  uint32_t rank;
  uint32_t addedAt;
  WriteChunk* writes;
  uint8_t value[];  // length bytes
};
static_assert(sizeof(void*) != 4 || offsetof(CacheElement, blockNext) + sizeof(void*) <= 16,
              "a chain step must read one 16-byte span of the element");

// The element's request failed: its value is no longer valid.
inline void MarkFailed(CacheElement* element) {
  element->status &= ~kValueValid;
  element->status |= kRequestFailed;
}

// The element's value came: valid, and no failure stands.
inline void MarkValid(CacheElement* element) {
  element->status |= kValueValid;
  element->status &= ~kRequestFailed;
}
