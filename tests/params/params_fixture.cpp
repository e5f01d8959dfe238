#include "params_fixture.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "params/unit_types.h"

void ClearTables() {
  memset(templateTable, 0, sizeof templateTable);
  memset(indexTable, 0, sizeof indexTable);
  memset(prefixTable, 0, sizeof prefixTable);
  templateCount = 0;
  prefixCount = 0;
}

void InstallTemplates(std::initializer_list<TemplateRow> rows) {
  ClearTables();
  int n = 0;
  int current = -1;
  for (const TemplateRow& row : rows) {
    ParameterTemplate& t = templateTable[n];
    t.index = row.index;
    t.subIndex = row.subIndex;
    t.dataType = row.dataType;
    t.textFormat = row.textFormat;
    t.size = DataTypeSize(row.dataType);
    if (row.index != current) {
      current = row.index;
      indexTable[current].firstTemplate = static_cast<int16_t>(n);
      indexTable[current].blockSize = 0;
    }
    t.offset = indexTable[current].blockSize;
    indexTable[current].blockSize = static_cast<uint8_t>(t.offset + t.size);
    ++n;
  }
  templateCount = static_cast<int16_t>(n);
}

namespace {
std::unique_ptr<uint64_t[]> Storage(size_t bytes) {
  size_t words = (bytes + sizeof(uint64_t) - 1) / sizeof(uint64_t);
  auto storage = std::make_unique<uint64_t[]>(words);
  memset(storage.get(), 0, words * sizeof(uint64_t));
  return storage;
}
}  // namespace

Element::Element(uint8_t index, uint8_t subIndex, uint8_t flags, const std::vector<uint8_t>& value,
                 uint16_t status)
    : storage_(Storage(sizeof(CacheElement) + value.size())) {
  element_ = new (storage_.get()) CacheElement{};
  element_->point.index = index;
  element_->point.subIndex = subIndex;
  element_->point.flags = flags;
  element_->point.length = static_cast<uint8_t>(value.size());
  element_->status = status;
  if (!value.empty()) memcpy(element_->value, value.data(), value.size());
}

Chunk::Chunk(uint8_t subIndex, const std::vector<uint8_t>& data, DCB* request)
    : storage_(Storage(sizeof(WriteChunk) + data.size())) {
  chunk_ = new (storage_.get()) WriteChunk{};
  chunk_->subIndex = subIndex;
  chunk_->length = static_cast<uint8_t>(data.size());
  chunk_->dcb = request;
  if (!data.empty()) memcpy(chunk_->data, data.data(), data.size());
}

ReadRequest::ReadRequest(int8_t command, uint8_t valueType, uint16_t dataLength)
    : area(dataLength + kGuardBytes, kGuard) {
  dcb.commandCode = command;
  dcb.valueType = valueType;
  dcb.dataLength = dataLength;
  dcb.data = area.data();
}

std::string ReadRequest::Text() const {
  size_t n = 0;
  while (n < dcb.dataLength && area[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(area.data()), n);
}

bool ReadRequest::GuardsIntact() const {
  for (size_t i = dcb.dataLength; i < area.size(); ++i) {
    if (area[i] != kGuard) return false;
  }
  return true;
}

bool ReadRequest::Untouched() const {
  for (uint8_t b : area) {
    if (b != kGuard) return false;
  }
  return true;
}

PointAddress Point(uint8_t index, uint8_t subIndex, uint8_t flags) {
  PointAddress p{};
  p.index = index;
  p.subIndex = subIndex;
  p.flags = flags;
  return p;
}

#ifdef _WIN32
// The C runtime reads the name, the offset and the summer-time name of a
// POSIX zone and its own rules for the change; an empty value removes TZ.
ScopedTimeZone::ScopedTimeZone(const char* zone) {
  const char* old = getenv("TZ");
  had_ = old != nullptr;
  if (had_) previous_ = old;
  _putenv_s("TZ", zone);
  _tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  _putenv_s("TZ", had_ ? previous_.c_str() : "");
  _tzset();
}
#else
ScopedTimeZone::ScopedTimeZone(const char* zone) {
  const char* old = getenv("TZ");
  had_ = old != nullptr;
  if (had_) previous_ = old;
  setenv("TZ", zone, 1);
  tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  if (had_) {
    setenv("TZ", previous_.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}
#endif

std::vector<uint8_t> Le16Bytes(uint16_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}

std::vector<uint8_t> Le32Bytes(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

std::vector<uint8_t> FloatBytes(float v) {
  std::vector<uint8_t> out(sizeof v);
  memcpy(out.data(), &v, sizeof v);
  return out;
}

std::vector<uint8_t> TextBytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}
