// The driver walks a dBASE table record by record, over the records that the
// file holds (dbf_reader.h); a position past them, or a field of a record
// that cannot be read, answers a failure. Deleted records are skipped as if
// absent; character fields come without their trailing padding; every text
// handed out stays valid until the next positioning call on the same handle.
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "dbf.h"
#include "dbf_reader.h"
#include "reset.h"

namespace hostcomm {
namespace {

// The text of one field of the current record.
struct FieldText {
  int field;
  std::string text;
};

struct Table {
  std::unique_ptr<TableReader> reader;
  int64_t current = -1;  // record number, -1: none
  // The texts of the current record asked for so far: the first textCount
  // entries. The entries stay from record to record, so that walking a table
  // does not allocate for every field of every record; a deque, so that a
  // text handed out stays where it is while others are added.
  std::deque<FieldText> texts;
  size_t textCount = 0;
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

// Positions on the first live record at or after from; 0 when there is one.
int16_t Position(Table& t, size_t from) {
  t.textCount = 0;
  const size_t count = t.reader->Records();
  for (size_t r = from; r < count; ++r) {
    if (!t.reader->Deleted(r)) {
      t.current = static_cast<int64_t>(r);
      return 0;
    }
  }
  t.current = static_cast<int64_t>(count);  // past the end
  return 1;
}

}  // namespace

void ResetDatabases() { State().tables.clear(); }

int16_t DbOpen(int16_t* handle, const char* path) {
  if (handle == nullptr || path == nullptr) return 1;
  auto table = std::make_unique<Table>();
  table->reader = OpenTable(path);
  if (table->reader == nullptr) return 1;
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
    const size_t n = t->reader->Records();
    for (size_t r = 0; r < n; ++r) {
      if (!t->reader->Deleted(r)) ++live;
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
  if (t == nullptr || t->current < 0 || static_cast<size_t>(t->current) >= t->reader->Records()) {
    return 1;
  }
  const int f = t->reader->FieldIndex(field);
  if (f < 0) return 1;
  for (size_t i = 0; i < t->textCount; ++i) {
    if (t->texts[i].field == f) {
      *text = t->texts[i].text.c_str();
      return 0;
    }
  }
  std::optional<std::string> value = t->reader->Text(static_cast<size_t>(t->current), f);
  if (!value) return 1;  // a record that cannot be read is a failed read
  value->erase(value->find_last_not_of(' ') + 1);
  if (t->textCount == t->texts.size()) t->texts.push_back(FieldText{f, std::string()});
  FieldText& slot = t->texts[t->textCount++];
  slot.field = f;
  slot.text.assign(*value);
  *text = slot.text.c_str();
  return 0;
}

}  // namespace hostcomm
