// The unit-type database: loads korvane.dbf through the host's dBASE services
// into the process-wide tables that every channel reads.
//
// The templates live in the static templateTable rather than in one heap
// record each: a load replaces them in place, so no channel ever holds a
// template that a later load freed, and the table's bound is the only limit.
#include "params/unit_types.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "entry/host_services.h"
#include "platform/hostcomm.h"

ParameterTemplate templateTable[kMaxTemplates];
int16_t templateCount;
IndexEntry indexTable[256];
PrefixRecord prefixTable[kMaxPrefixes];
int16_t prefixCount;

namespace {

constexpr int kPathSize = 260;
constexpr char kDefaultBinDirectory[] = "c:\\scada\\bin";
constexpr char kDatabaseName[] = "\\korvane.dbf";

// The full path of the database, or false when the program directory is too
// long for it: a truncated path could name some other file.
bool DatabasePath(char (&path)[kPathSize]) {
  const char* dir = ProfileGetString("HOST", "BIN", kDefaultBinDirectory);
  if (dir == nullptr) dir = kDefaultBinDirectory;
  int written = snprintf(path, sizeof path, "%s%s", dir, kDatabaseName);
  return written > 0 && written < kPathSize;
}

// Reads "0x" and hexadecimal digits. A text that does not start that way gives
// false, so that no template is ever built from a number that was not read.
bool ParseUnitType(const char* text, uint32_t* value) {
  if (text == nullptr || text[0] != '0' || text[1] != 'x') return false;
  const char* digits = text + 2;
  char* end = nullptr;
  unsigned long v = strtoul(digits, &end, 16);
  if (end == digits) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

int Key(const ParameterTemplate& t) { return t.index * 256 + t.subIndex; }

// Moves template n back until no predecessor has a greater key; equal keys
// keep their file order.
void InsertIntoOrder(int n) {
  while (n > 0 && Key(templateTable[n - 1]) > Key(templateTable[n])) {
    ParameterTemplate swap = templateTable[n - 1];
    templateTable[n - 1] = templateTable[n];
    templateTable[n] = swap;
    --n;
  }
}

// Adds the prefix record of an index whose sub-index 0 row was just read.
// False when the TEMPLATE field cannot be read.
bool AddPrefix(int16_t handle, uint8_t index) {
  prefixTable[prefixCount].index = index;
  const char* text = nullptr;
  if (DbGetField(handle, "TEMPLATE", &text) != 0 || text == nullptr) return false;
  size_t length = strlen(text);
  if (length >= static_cast<size_t>(kPrefixTextSize)) return true;  // too long: no prefix
  const char* percent = strchr(text, '%');
  size_t keep = percent != nullptr ? static_cast<size_t>(percent - text) : length;
  PrefixRecord& record = prefixTable[prefixCount];
  memcpy(record.text, text, keep);
  memset(record.text + keep, 0, sizeof record.text - keep);
  ++prefixCount;
  return true;
}

// Offsets within each index's block and the blocks' sizes, over the sorted
// templates. Totals are kept in 8 bits, as the tables hold them.
void LayOutBlocks(int n) {
  bool haveCurrent = false;
  uint8_t current = 0;
  uint8_t total = 0;
  for (int i = 0; i < n; ++i) {
    ParameterTemplate& t = templateTable[i];
    if (!haveCurrent || t.index != current) {
      if (haveCurrent) indexTable[current].blockSize = total;
      haveCurrent = true;
      current = t.index;
      indexTable[current].firstTemplate = static_cast<int16_t>(i);
      total = 0;
    }
    t.offset = total;
    t.size = DataTypeSize(t.dataType);
    total = static_cast<uint8_t>(total + t.size);
  }
  if (haveCurrent) indexTable[current].blockSize = total;
}

}  // namespace

int16_t LoadUnitTypeDatabase() {
  char path[kPathSize];
  if (!DatabasePath(path)) return 0;

  int16_t handle = 0;
  if (DbOpen(&handle, path) != 0) return 0;
  int32_t records = 0;
  DbRecordCount(handle, &records);
  if (records == 0) {
    DbClose(handle);
    return 0;
  }

  bool failed = false;
  int n = 0;
  int16_t position = DbFirst(handle);
  while (position == 0) {
    const char* text = nullptr;
    if (DbGetField(handle, "UNIT_TYPE", &text) != 0) {
      failed = true;
      break;
    }
    // A full table is the static counterpart of running out of memory: the
    // load stops there, so nothing is written past the table.
    if (n >= kMaxTemplates) {
      failed = true;
      break;
    }
    uint32_t v = 0;
    if (ParseUnitType(text, &v)) {
      ParameterTemplate& t = templateTable[n];
      t.index = static_cast<uint8_t>(v >> 16);
      t.subIndex = static_cast<uint8_t>(v >> 8);
      t.dataType = static_cast<uint8_t>((v >> 4) & 0x0F);
      t.textFormat = static_cast<uint8_t>(v & 0x0F);
      t.offset = 0;
      t.size = 0;
      if (t.subIndex == 0 && prefixCount < kMaxPrefixes && !AddPrefix(handle, t.index)) {
        failed = true;
        break;
      }
      InsertIntoOrder(n);
      ++n;
    }
    position = DbNext(handle);
  }
  DbClose(handle);

  templateCount = static_cast<int16_t>(n);
  LayOutBlocks(n);
  return failed ? 0 : 1;
}
