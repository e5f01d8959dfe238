// dBASE tables of the Windows build, read by our own code (shapelib does not
// exist for mingw). Field names match without regard to case; a character
// field's text ends at its first zero byte.
//
// The table is read whole at open and checked before anything in it is used:
// a header or field list that does not fit the file, or fields that do not
// fit the record, make the open fail. Records are taken only as far as the
// file holds them, whatever the header's count says.
#include "dbf_reader.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvane_input_file/input_file.h"
#include "log.h"
#include "memory_files.h"

namespace hostcomm {
namespace {

constexpr size_t kFileHeaderSize = 32;
constexpr size_t kFieldDescriptorSize = 32;
constexpr size_t kFieldNameSize = 11;
constexpr uint8_t kEndOfFields = 0x0D;
constexpr uint8_t kDeleted = '*';

struct Field {
  std::string name;
  size_t offset = 0;  // within the record, after the deletion flag
  size_t length = 0;
};

struct Table {
  std::vector<uint8_t> bytes;
  std::vector<Field> fields;
  size_t firstRecord = 0;
  size_t recordLength = 0;
  size_t records = 0;
  size_t claimed = 0;  // the header's count

  bool Deleted(size_t r) const { return bytes[firstRecord + r * recordLength] == kDeleted; }
};

uint32_t Little(const std::vector<uint8_t>& b, size_t at, size_t width) {
  uint32_t v = 0;
  for (size_t i = 0; i < width; ++i) v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
  return v;
}

bool SameName(const std::string& a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes) {
  const std::string problem = korvane_input::InputFileProblem(path, korvane_input::kDatabaseLimit);
  if (!problem.empty()) {
    Log("DbOpen '" + path + "': " + problem);
    return false;
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  uint8_t buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    bytes->insert(bytes->end(), buffer, buffer + n);
  }
  const bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok;
}

// Lays out the table from its bytes; an empty text when it is usable, else
// what is wrong with it.
std::string Parse(Table& t) {
  const auto& b = t.bytes;
  if (b.size() < kFileHeaderSize + 1) return "shorter than a table header";
  const size_t headerLength = Little(b, 8, 2);
  t.recordLength = Little(b, 10, 2);
  if (headerLength < kFileHeaderSize + 1 || headerLength > b.size()) {
    return "header length " + std::to_string(headerLength) + " does not fit the file";
  }
  if (t.recordLength < 1) return "record length 0";
  size_t offset = 1;  // the deletion flag comes first
  for (size_t at = kFileHeaderSize; at < headerLength && b[at] != kEndOfFields;
       at += kFieldDescriptorSize) {
    if (at + kFieldDescriptorSize > headerLength) return "field list runs past the header";
    Field f;
    const char* name = reinterpret_cast<const char*>(&b[at]);
    f.name.assign(name, strnlen(name, kFieldNameSize));
    f.length = b[at + 16];
    f.offset = offset;
    offset += f.length;
    if (offset > t.recordLength) return "field " + f.name + " runs past the record";
    t.fields.push_back(std::move(f));
  }
  t.firstRecord = headerLength;
  const size_t inFile = (b.size() - headerLength) / t.recordLength;
  t.claimed = Little(b, 4, 4);
  t.records = std::min<size_t>(t.claimed, inFile);
  return "";
}

class OwnTable final : public TableReader {
 public:
  explicit OwnTable(std::unique_ptr<Table> table) : t_(std::move(table)) {}

  size_t Records() const override { return t_->records; }
  bool Deleted(size_t record) const override { return t_->Deleted(record); }
  int FieldIndex(const char* name) const override {
    for (size_t f = 0; f < t_->fields.size(); ++f) {
      if (SameName(t_->fields[f].name, name)) return static_cast<int>(f);
    }
    return -1;
  }
  std::optional<std::string> Text(size_t record, int field) const override {
    const Field& d = t_->fields[static_cast<size_t>(field)];
    const char* raw = reinterpret_cast<const char*>(
        &t_->bytes[t_->firstRecord + record * t_->recordLength + d.offset]);
    // The whole table is in memory and every record below Records() lies
    // inside it: a text can always be read.
    return std::string(raw, strnlen(raw, d.length));
  }

 private:
  std::unique_ptr<Table> t_;
};

}  // namespace

std::unique_ptr<TableReader> OpenTable(const std::string& path) {
  auto table = std::make_unique<Table>();
  if (const Bytes* served = MemoryFile(path)) {
    table->bytes = *served;
  } else if (!ReadFile(path, &table->bytes)) {
    Log("DbOpen '" + path + "': cannot open the table");
    return nullptr;
  }
  const std::string problem = Parse(*table);
  if (!problem.empty()) {
    Log("DbOpen '" + path + "': not a usable table: " + problem);
    return nullptr;
  }
  if (table->records < table->claimed) {
    Log("DbOpen '" + path + "': the header counts " + std::to_string(table->claimed) +
        " records, the file holds " + std::to_string(table->records));
  }
  return std::make_unique<OwnTable>(std::move(table));
}

}  // namespace hostcomm
