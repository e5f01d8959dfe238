// Small builders for the parameter-model tests: unit-type tables installed by
// hand, cache elements and write chunks with their inline bytes, and read
// requests whose data areas carry guard bytes behind dataLength.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "records/cache_element.h"
#include "records/host/host_records.h"
#include "records/parameter_model.h"

struct TemplateRow {
  uint8_t index;
  uint8_t subIndex;
  uint8_t dataType;
  uint8_t textFormat;
};

// Clears every unit-type table and installs rows, given in sorted order, with
// the offsets and block sizes a load would give them.
void InstallTemplates(std::initializer_list<TemplateRow> rows);
void ClearTables();

// A heap cache element holding `value` as its raw bytes.
class Element {
 public:
  Element(uint8_t index, uint8_t subIndex, uint8_t flags, const std::vector<uint8_t>& value,
          uint16_t status = kValueValid);
  CacheElement* get() { return element_; }
  const CacheElement* get() const { return element_; }

 private:
  std::unique_ptr<uint64_t[]> storage_;
  CacheElement* element_;
};

class Chunk {
 public:
  Chunk(uint8_t subIndex, const std::vector<uint8_t>& data, DCB* request);
  WriteChunk* get() { return chunk_; }

 private:
  std::unique_ptr<uint64_t[]> storage_;
  WriteChunk* chunk_;
};

constexpr uint8_t kGuard = 0xAA;
constexpr size_t kGuardBytes = 4;

// A read request whose data area has dataLength bytes and kGuardBytes guard
// bytes behind them, all kGuard at first.
struct ReadRequest {
  ReadRequest(int8_t command, uint8_t valueType, uint16_t dataLength);
  DCB dcb{};
  std::vector<uint8_t> area;
  std::string Text() const;   // the data area up to its first zero byte
  bool GuardsIntact() const;  // nothing written behind dataLength
  bool Untouched() const;     // nothing written at all
};

// The point of a request as the cache decodes it without widening.
PointAddress Point(uint8_t index, uint8_t subIndex, uint8_t flags = 0);

// Sets TZ for the lifetime of the object, restoring the earlier value after.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone);
  ~ScopedTimeZone();

 private:
  bool had_;
  std::string previous_;
};

// Little-endian bytes of numbers, for raw records and value areas.
std::vector<uint8_t> Le16Bytes(uint16_t v);
std::vector<uint8_t> Le32Bytes(uint32_t v);
std::vector<uint8_t> FloatBytes(float v);
std::vector<uint8_t> TextBytes(const std::string& text);
