// dBASE tables over shapelib. The header is checked (dbf_header.cpp) through
// the file shapelib opened, and shapelib's record count is set to the records
// that the file holds: it believes the header's count as it stands.
#include <shapefil.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "dbf_table.h"
#include "korvane_input_file/input_file.h"

namespace korvane_dbf {
namespace {

// Up to the longest header a dBASE file can give (its length is 16 bits).
constexpr size_t kLongestHeader = 65535;

// The bytes OpenTableBytes hands to shapelib, through its file hooks: only
// one open takes them, the open of the table itself (shapelib's look for a
// code-page file beside it finds nothing).
struct MemoryStream {
  std::span<const uint8_t> bytes;
  size_t at;
};
std::span<const uint8_t> served;
bool serving = false;

MemoryStream* StreamOf(SAFile file) { return reinterpret_cast<MemoryStream*>(file); }

SAFile MemoryOpen(const char*, const char* access) {
  if (!serving || access == nullptr || access[0] != 'r' || std::strchr(access, '+')) {
    return nullptr;
  }
  auto* stream = new MemoryStream{served, 0};
  serving = false;
  return reinterpret_cast<SAFile>(stream);
}
SAOffset MemoryRead(void* p, SAOffset size, SAOffset count, SAFile file) {
  MemoryStream* s = StreamOf(file);
  if (size == 0 || s->at >= s->bytes.size()) return 0;
  const SAOffset whole = std::min<SAOffset>(count, (s->bytes.size() - s->at) / size);
  std::memcpy(p, s->bytes.data() + s->at, whole * size);
  s->at += whole * size;
  return whole;
}
SAOffset MemoryWrite(void*, SAOffset, SAOffset, SAFile) { return 0; }
SAOffset MemorySeek(SAFile file, SAOffset offset, int whence) {
  MemoryStream* s = StreamOf(file);
  const size_t size = s->bytes.size();
  size_t base = 0;
  if (whence == SEEK_CUR) base = s->at;
  if (whence == SEEK_END) base = size;
  if (offset > size || base > size - offset) return static_cast<SAOffset>(-1);
  s->at = base + offset;
  return 0;
}
SAOffset MemoryTell(SAFile file) { return StreamOf(file)->at; }
int MemoryFlush(SAFile) { return 0; }
int MemoryClose(SAFile file) {
  delete StreamOf(file);
  return 0;
}
int MemoryRemove(const char*) { return -1; }

void UseMemory(SAHooks* hooks) {
  hooks->FOpen = MemoryOpen;
  hooks->FRead = MemoryRead;
  hooks->FWrite = MemoryWrite;
  hooks->FSeek = MemorySeek;
  hooks->FTell = MemoryTell;
  hooks->FFlush = MemoryFlush;
  hooks->FClose = MemoryClose;
  hooks->Remove = MemoryRemove;
}

class ShapelibTable final : public Table {
 public:
  ShapelibTable(TableLayout layout, DBFHandle dbf, std::vector<uint8_t> bytes)
      : Table(std::move(layout)), dbf_(dbf), bytes_(std::move(bytes)) {}
  ~ShapelibTable() override { DBFClose(dbf_); }
  ShapelibTable(const ShapelibTable&) = delete;
  ShapelibTable& operator=(const ShapelibTable&) = delete;

  int FieldIndex(const char* name) const override { return DBFGetFieldIndex(dbf_, name); }
  bool Deleted(size_t record) const override {
    return DBFIsRecordDeleted(dbf_, static_cast<int>(record)) != 0;
  }
  std::optional<std::string> Text(size_t record, int field) const override {
    const int r = static_cast<int>(record);
    const char* raw = DBFReadStringAttribute(dbf_, r, field);
    if (raw == nullptr) return std::nullopt;
    // Copied first: the null check reads the record into the same buffer.
    std::string text = raw;
    if (DBFIsAttributeNULL(dbf_, r, field)) return std::string();
    return text;
  }

 private:
  DBFHandle dbf_;
  std::vector<uint8_t> bytes_;  // what a table from memory is read from
};

// The header of the file shapelib opened, through its own hooks.
std::string CheckOpened(DBFHandle dbf, TableLayout* layout) {
  SAHooks& io = dbf->sHooks;
  if (io.FSeek(dbf->fp, 0, SEEK_END) != 0) return kUnreadable;
  const auto size = static_cast<uint64_t>(io.FTell(dbf->fp));
  std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(size, kLongestHeader)));
  if (io.FSeek(dbf->fp, 0, SEEK_SET) != 0 ||
      (!head.empty() && io.FRead(head.data(), head.size(), 1, dbf->fp) != 1)) {
    return kUnreadable;
  }
  return CheckHeader(head, size, layout);
}

// What is wrong with a file that shapelib would not open, if its header
// says: shapelib refuses without a reason.
std::string WhyNot(std::span<const uint8_t> head, uint64_t size) {
  TableLayout ignored;
  std::string problem = CheckHeader(head, size, &ignored);
  return problem.empty() ? kUnreadable : problem;
}

std::string WhyNotFile(const std::string& path) {
  std::error_code failed;
  const std::uintmax_t size = std::filesystem::file_size(path, failed);
  std::ifstream in(path, std::ios::binary);
  if (failed || !in) return kUnreadable;
  std::vector<uint8_t> head(static_cast<size_t>(std::min<std::uintmax_t>(size, kLongestHeader)));
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  if (!in) return kUnreadable;
  return WhyNot(head, size);
}

std::unique_ptr<Table> Open(DBFHandle dbf, std::vector<uint8_t> bytes, std::string* problem) {
  TableLayout layout;
  *problem = CheckOpened(dbf, &layout);
  if (!problem->empty()) {
    DBFClose(dbf);
    return nullptr;
  }
  dbf->nRecords = static_cast<int>(layout.held);
  return std::make_unique<ShapelibTable>(std::move(layout), dbf, std::move(bytes));
}

SAHooks HooksFor(ErrorSink sink) {
  SAHooks hooks;
  SASetupDefaultHooks(&hooks);
  if (sink != nullptr) hooks.Error = sink;
  return hooks;
}

}  // namespace

std::unique_ptr<Table> OpenTableFile(const std::string& path, std::string* problem,
                                     ErrorSink sink) {
  // A directory, a device or a huge file is no table, whatever it starts with.
  if (std::string bad = korvane_input::InputFileProblem(path, korvane_input::kDatabaseLimit);
      !bad.empty()) {
    *problem = bad;
    return nullptr;
  }
  SAHooks hooks = HooksFor(sink);
  DBFHandle dbf = DBFOpenLL(path.c_str(), "rb", &hooks);
  if (dbf == nullptr) {
    *problem = WhyNotFile(path);
    return nullptr;
  }
  return Open(dbf, {}, problem);
}

std::unique_ptr<Table> OpenTableBytes(std::span<const uint8_t> bytes, std::string* problem,
                                      ErrorSink sink) {
  std::vector<uint8_t> copy(bytes.begin(), bytes.end());
  SAHooks hooks = HooksFor(sink);
  UseMemory(&hooks);
  served = copy;
  serving = true;
  DBFHandle dbf = DBFOpenLL("memory.dbf", "rb", &hooks);
  serving = false;
  if (dbf == nullptr) {
    *problem = WhyNot(copy, copy.size());
    return nullptr;
  }
  // The stream reads the vector's buffer, which moves with it.
  return Open(dbf, std::move(copy), problem);
}

}  // namespace korvane_dbf
