#include <algorithm>
#include <cstring>

#include "dbf_table.h"

namespace korvane_dbf {
namespace {

constexpr size_t kFileHeaderSize = 32;
constexpr size_t kFieldDescriptorSize = 32;
constexpr size_t kFieldNameSize = 11;
constexpr size_t kFieldLengthAt = 16;
constexpr uint8_t kEndOfFields = 0x0D;

uint32_t Little(std::span<const uint8_t> b, size_t at, size_t width) {
  uint32_t v = 0;
  for (size_t i = 0; i < width; ++i) v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
  return v;
}

}  // namespace

std::string CheckHeader(std::span<const uint8_t> b, uint64_t fileSize, TableLayout* layout) {
  if (b.size() < kFileHeaderSize + 1) return kNoHeader;
  TableLayout t;
  t.headerLength = Little(b, 8, 2);
  t.recordLength = Little(b, 10, 2);
  if (t.headerLength < kFileHeaderSize + 1 || t.headerLength > b.size()) {
    return "header length " + std::to_string(t.headerLength) + " does not fit the file";
  }
  if (t.recordLength < 1) return "record length 0";
  size_t offset = 1;  // the deletion flag comes first
  // A descriptor that the header does not hold whole is not read, as
  // shapelib reads it.
  for (size_t at = kFileHeaderSize;
       at + kFieldDescriptorSize <= t.headerLength && b[at] != kEndOfFields;
       at += kFieldDescriptorSize) {
    FieldLayout f;
    const char* name = reinterpret_cast<const char*>(&b[at]);
    f.name.assign(name, strnlen(name, kFieldNameSize));
    f.length = b[at + kFieldLengthAt];
    f.offset = offset;
    offset += f.length;
    if (offset > t.recordLength) {
      return "field " + f.name + " runs past the record (" + std::to_string(t.recordLength) +
             " bytes)";
    }
    t.fields.push_back(std::move(f));
  }
  t.claimed = Little(b, 4, 4);
  t.held = static_cast<size_t>(
      std::min<uint64_t>(t.claimed, (fileSize - t.headerLength) / t.recordLength));
  *layout = std::move(t);
  return "";
}

}  // namespace korvane_dbf
