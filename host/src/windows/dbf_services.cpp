// The dBASE services (7, 8, 10, 11, 12, 13) of the Windows build, over a
// reader of our own (shapelib does not exist for mingw). The same rules as on
// POSIX systems: deleted records are skipped as if absent; field names match
// without regard to case; a character field's text ends at its first zero
// byte and comes without its trailing blanks; every text handed out stays
// valid until the next positioning call on the same handle.
//
// The table is read whole at open and checked before anything in it is used:
// a header or field list that does not fit the file, or fields that do not
// fit the record, make the open fail. Records are taken only as far as the
// file holds them, whatever the header's count says.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dbf.h"
#include "log.h"
#include "reset.h"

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
  int64_t current = -1;                 // record number, -1: none
  std::map<size_t, std::string> texts;  // field number -> text of the current record

  bool Deleted(size_t r) const { return bytes[firstRecord + r * recordLength] == kDeleted; }
};

struct Databases {
  std::map<int16_t, std::unique_ptr<Table>> tables;
  int16_t lastHandle = 0;
};

Databases& State() {
  static Databases d;
  return d;
}

Table* Find(int16_t handle) {
  auto& t = State().tables;
  auto it = t.find(handle);
  return it != t.end() ? it->second.get() : nullptr;
}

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
  t.records = std::min<size_t>(Little(b, 4, 4), inFile);
  return "";
}

// Positions on the first live record at or after from; 0 when there is one.
int16_t Position(Table& t, size_t from) {
  t.texts.clear();
  for (size_t r = from; r < t.records; ++r) {
    if (!t.Deleted(r)) {
      t.current = static_cast<int64_t>(r);
      return 0;
    }
  }
  t.current = static_cast<int64_t>(t.records);  // past the end
  return 1;
}

}  // namespace

void ResetDatabases() { State().tables.clear(); }

int16_t DbOpen(int16_t* handle, const char* path) {
  if (handle == nullptr || path == nullptr) return 1;
  const std::string p(path);
  auto table = std::make_unique<Table>();
  if (!ReadFile(p, &table->bytes)) {
    Log("DbOpen '" + p + "': cannot open the table");
    return 1;
  }
  const std::string problem = Parse(*table);
  if (!problem.empty()) {
    Log("DbOpen '" + p + "': not a usable table: " + problem);
    return 1;
  }
  auto& d = State();
  int16_t h = d.lastHandle;
  do {
    h = static_cast<int16_t>(h >= 0x7fff ? 1 : h + 1);
  } while (d.tables.count(h) != 0);
  d.lastHandle = h;
  d.tables[h] = std::move(table);
  *handle = h;
  return 0;
}

void DbClose(int16_t handle) { State().tables.erase(handle); }

void DbRecordCount(int16_t handle, int32_t* count) {
  if (count == nullptr) return;
  Table* t = Find(handle);
  int32_t live = 0;
  if (t != nullptr) {
    for (size_t r = 0; r < t->records; ++r) {
      if (!t->Deleted(r)) ++live;
    }
  }
  *count = live;
}

int16_t DbFirst(int16_t handle) {
  Table* t = Find(handle);
  return t != nullptr ? Position(*t, 0) : 1;
}

int16_t DbNext(int16_t handle) {
  Table* t = Find(handle);
  if (t == nullptr || t->current < 0) return 1;
  return Position(*t, static_cast<size_t>(t->current) + 1);
}

int16_t DbGetField(int16_t handle, const char* field, const char** text) {
  if (field == nullptr || text == nullptr) return 1;
  Table* t = Find(handle);
  if (t == nullptr || t->current < 0 || static_cast<size_t>(t->current) >= t->records) return 1;
  size_t f = 0;
  while (f < t->fields.size() && !SameName(t->fields[f].name, field)) ++f;
  if (f == t->fields.size()) return 1;
  auto it = t->texts.find(f);
  if (it == t->texts.end()) {
    const Field& d = t->fields[f];
    const char* raw = reinterpret_cast<const char*>(
        &t->bytes[t->firstRecord + static_cast<size_t>(t->current) * t->recordLength + d.offset]);
    std::string value(raw, strnlen(raw, d.length));
    value.erase(value.find_last_not_of(' ') + 1);
    it = t->texts.emplace(f, std::move(value)).first;
  }
  *text = it->second.c_str();
  return 0;
}

}  // namespace hostcomm
