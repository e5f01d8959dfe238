// The unit-type database: loads korvane.dbf through the host's dBASE services
// into the process-wide tables that every channel reads.
//
// The templates live in the static templateTable rather than in one heap
// record each, so no channel ever holds a template that a later load freed,
// and the table's bound is the only limit. A load builds its tables aside
// and copies them over the ones in use only when the whole file was read: a
// load that fails (another channel's open) leaves the tables that the
// running channels use exactly as they were.
//
// The file is untrusted: a row whose UNIT_TYPE is not "0x" and hexadecimal
// digits that make a number of at most 32 bits is skipped, and rows that
// would lie past byte 255 of their index's block (offsets and block sizes are
// 8-bit) are left out, each with a line in the trace log. A file that leaves
// no row fails the load. A load that fails leaves its reason for the channel
// open to show.
#include "params/unit_types.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "diag/trace.h"
#include "platform/host_services.h"
#include "records/host/hostcomm.h"

ParameterTemplate templateTable[kMaxTemplates];
int16_t templateCount;
IndexEntry indexTable[256];
PrefixRecord prefixTable[kMaxPrefixes];
int16_t prefixCount;

namespace {

constexpr int kPathSize = 260;
constexpr char kDefaultBinDirectory[] = "c:\\scada\\bin";
constexpr char kDatabaseName[] = "\\korvane.dbf";

constexpr int kMaxUnitTypeDigits = 8;  // a 32-bit number
constexpr int kMaxBlockEnd = 255;      // offsets and block sizes are 8-bit
// Skipped rows are traced one by one up to this many; the rest are counted
// in one closing line, so that a file of garbage cannot flood the log.
constexpr int kNotesTraced = 16;
constexpr int kShownTextSize = 13;  // of a UNIT_TYPE text in a note: 12 characters

char loadProblem[64 + kPathSize];
int notesGiven;

// The tables a load builds, put in use only when it succeeds.
struct LoadedTables {
  ParameterTemplate templates[kMaxTemplates];
  IndexEntry index[256];
  PrefixRecord prefixes[kMaxPrefixes];
  int16_t prefixCount;
};
LoadedTables building;

#if defined(__GNUC__)
#define KORVANE_PRINTF_LIKE __attribute__((format(printf, 1, 2)))
#else
#define KORVANE_PRINTF_LIKE
#endif

// Records why the load fails and traces it. The texts of the load are kept
// within the 80 characters that a trace line holds, but for a long path.
KORVANE_PRINTF_LIKE void Problem(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(loadProblem, sizeof loadProblem, format, args);
  va_end(args);
  WriteTrace(loadProblem);
}

// Traces a row that the load skips or leaves out; the load goes on.
KORVANE_PRINTF_LIKE void Note(const char* format, ...) {
  if (notesGiven++ >= kNotesTraced) return;
  char line[128];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  WriteTrace(line);
}

// The start of a text from the file, fit for a log line: cut, and every byte
// that is not printable ASCII shown as '?'.
void Shown(const char* text, char (&out)[kShownTextSize]) {
  size_t i = 0;
  for (; text != nullptr && text[i] != 0 && i + 1 < sizeof out; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    out[i] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  }
  out[i] = 0;
}

// The full path of the database, or false when the program directory is too
// long for it: a truncated path could name some other file.
bool DatabasePath(char (&path)[kPathSize]) {
  const char* dir = ProfileGetString("HOST", "BIN", kDefaultBinDirectory);
  if (dir == nullptr) dir = kDefaultBinDirectory;
  int written = snprintf(path, sizeof path, "%s%s", dir, kDatabaseName);
  return written > 0 && written < kPathSize;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsBlank(char c) { return c == ' '; }

// Reads "0x" followed by hexadecimal digits whose number fits 32 bits, with
// blanks before and after, as a character field is padded, and nothing else.
// Any other text gives false: a sign, a second "0x", other characters or a
// number wider than 32 bits would otherwise make a row for some index the
// file never meant (255 for a negative number, or a duplicate that shifts the
// real rows). Leading zeros count for nothing.
bool ParseUnitType(const char* text, uint32_t* value) {
  if (text == nullptr) return false;
  const char* p = text;
  while (IsBlank(*p)) ++p;
  if (p[0] != '0' || p[1] != 'x') return false;
  p += 2;
  uint32_t v = 0;
  int digits = 0;
  int significant = 0;
  for (; HexDigit(*p) >= 0; ++p) {
    ++digits;
    if (v == 0 && *p == '0') continue;
    if (++significant > kMaxUnitTypeDigits) return false;
    v = (v << 4) | static_cast<uint32_t>(HexDigit(*p));
  }
  while (IsBlank(*p)) ++p;
  if (digits == 0 || *p != 0) return false;
  *value = v;
  return true;
}

int Key(const ParameterTemplate& t) { return t.index * 256 + t.subIndex; }

// Moves template n back until no predecessor has a greater key; equal keys
// keep their file order.
void InsertIntoOrder(int n) {
  ParameterTemplate* t = building.templates;
  while (n > 0 && Key(t[n - 1]) > Key(t[n])) {
    ParameterTemplate swap = t[n - 1];
    t[n - 1] = t[n];
    t[n] = swap;
    --n;
  }
}

// Adds the prefix record of an index whose sub-index 0 row was just read.
// False when the TEMPLATE field cannot be read.
bool AddPrefix(int16_t handle, uint8_t index) {
  PrefixRecord& record = building.prefixes[building.prefixCount];
  record.index = index;
  const char* text = nullptr;
  if (DbGetField(handle, "TEMPLATE", &text) != 0 || text == nullptr) return false;
  size_t length = strlen(text);
  if (length >= static_cast<size_t>(kPrefixTextSize)) return true;  // too long: no prefix
  const char* percent = strchr(text, '%');
  size_t keep = percent != nullptr ? static_cast<size_t>(percent - text) : length;
  memcpy(record.text, text, keep);
  memset(record.text + keep, 0, sizeof record.text - keep);
  ++building.prefixCount;
  return true;
}

// Offsets within each index's block and the blocks' sizes, over the sorted
// templates. Offsets and block sizes are 8-bit: the first row of an index
// that would end past byte 255 and every row of that index after it are left
// out (the rows after it too, since a parameter is found by its position
// from the index's first row). Returns the number of templates kept, moved
// together from position 0.
int LayOutBlocks(int n) {
  bool haveCurrent = false;
  bool cut = false;
  uint8_t current = 0;
  int total = 0;
  int kept = 0;
  for (int i = 0; i < n; ++i) {
    ParameterTemplate t = building.templates[i];
    if (!haveCurrent || t.index != current) {
      if (haveCurrent) building.index[current].blockSize = static_cast<uint8_t>(total);
      haveCurrent = true;
      cut = false;
      current = t.index;
      building.index[current].firstTemplate = static_cast<int16_t>(kept);
      total = 0;
    }
    const uint8_t size = DataTypeSize(t.dataType);
    if (!cut && total + size > kMaxBlockEnd) {
      cut = true;
      Note("korvane.dbf index %u: sub-index %u on ends past byte %d, left out", t.index, t.subIndex,
           kMaxBlockEnd);
    }
    if (cut) continue;
    t.offset = static_cast<uint8_t>(total);
    t.size = size;
    total += size;
    building.templates[kept++] = t;
  }
  if (haveCurrent) building.index[current].blockSize = static_cast<uint8_t>(total);
  return kept;
}

// Template n from the row's number.
void MakeTemplate(int n, uint32_t v) {
  ParameterTemplate& t = building.templates[n];
  t.index = static_cast<uint8_t>(v >> 16);
  t.subIndex = static_cast<uint8_t>(v >> 8);
  t.dataType = static_cast<uint8_t>((v >> 4) & 0x0F);
  t.textFormat = static_cast<uint8_t>(v & 0x0F);
  t.offset = 0;
  t.size = 0;
}

// Walks the records into the tables being built. The number of templates
// read, or -1 when a field cannot be read or the table is full (the reason
// recorded).
int ReadRows(int16_t handle) {
  int n = 0;
  int row = 1;  // of the records walked, from 1
  for (int16_t position = DbFirst(handle); position == 0; position = DbNext(handle), ++row) {
    const char* text = nullptr;
    if (DbGetField(handle, "UNIT_TYPE", &text) != 0) {
      Problem("korvane.dbf row %d: UNIT_TYPE field missing or unreadable", row);
      return -1;
    }
    // A full table is the static counterpart of running out of memory: the
    // load stops there, so nothing is written past the table.
    if (n >= kMaxTemplates) {
      Problem("korvane.dbf has more than %d rows", kMaxTemplates);
      return -1;
    }
    uint32_t v = 0;
    if (!ParseUnitType(text, &v)) {
      char shown[kShownTextSize];
      Shown(text, shown);
      Note("korvane.dbf row %d skipped: UNIT_TYPE \"%s\" not a 32-bit 0x number", row, shown);
      continue;
    }
    MakeTemplate(n, v);
    const ParameterTemplate& t = building.templates[n];
    if (t.subIndex == 0 && building.prefixCount < kMaxPrefixes && !AddPrefix(handle, t.index)) {
      Problem("korvane.dbf row %d: TEMPLATE field missing or unreadable", row);
      return -1;
    }
    InsertIntoOrder(n);
    ++n;
  }
  return n;
}

void TraceNotesLeftOut() {
  if (notesGiven <= kNotesTraced) return;
  char line[64];
  snprintf(line, sizeof line, "korvane.dbf: %d more notes like these not traced",
           notesGiven - kNotesTraced);
  WriteTrace(line);
}

// The tables built put in use. An index that the file does not name keeps
// its entry, as it did when the tables were built in place.
void PutInUse(int n) {
  memcpy(templateTable, building.templates, sizeof templateTable);
  templateCount = static_cast<int16_t>(n);
  memcpy(indexTable, building.index, sizeof indexTable);
  memcpy(prefixTable, building.prefixes, sizeof prefixTable);
  prefixCount = building.prefixCount;
}

}  // namespace

const char* UnitTypeLoadProblem() { return loadProblem; }

int16_t LoadUnitTypeDatabase() {
  loadProblem[0] = 0;
  notesGiven = 0;
  if (!HostServicePresent()) {
    Problem("no host service callback to read korvane.dbf with");
    return 0;
  }
  char path[kPathSize];
  if (!DatabasePath(path)) {
    Problem("the program directory is too long for the path of korvane.dbf");
    return 0;
  }

  int16_t handle = 0;
  if (DbOpen(&handle, path) != 0) {
    Problem("cannot open %s", path);
    return 0;
  }
  int32_t records = 0;
  DbRecordCount(handle, &records);
  if (records == 0) {
    DbClose(handle);
    Problem("%s holds no records", path);
    return 0;
  }

  // Every load builds the templates and prefixes afresh: a prefix of an
  // earlier file must not outlive it. The index entries start from those in
  // use.
  memset(&building, 0, sizeof building);
  memcpy(building.index, indexTable, sizeof building.index);
  int n = ReadRows(handle);
  DbClose(handle);
  if (n == 0) Problem("%s holds no usable row", path);
  if (n > 0) n = LayOutBlocks(n);
  TraceNotesLeftOut();
  if (n <= 0) return 0;
  PutInUse(n);
  return 1;
}
