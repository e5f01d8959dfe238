// dBASE tables over shapelib.
//
// shapelib takes the record count from the header as it stands, and a
// header that claims more records than the file holds would have every read
// past the end fail and be reported. The table therefore counts only the
// records that the file's size holds, and a record that cannot be read is
// answered as a failure, never as an empty text.
#include "dbf_reader.h"

#include <shapefil.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "korvane_input_file/input_file.h"
#include "log.h"
#include "memory_files.h"

namespace hostcomm {
namespace {

// shapelib's reports, into the host's log rather than onto stderr.
void LogShapelibError(const char* message) {
  Log(std::string("dBASE: ") + (message != nullptr ? message : "error"));
}

// A table served from memory (memory_files.h), read through shapelib's file
// hooks: the stream is the served bytes and a position in them. Only the
// served path opens; shapelib's look for a code-page file beside it finds
// nothing.
struct MemoryStream {
  const Bytes* bytes;
  size_t at;
};

MemoryStream* StreamOf(SAFile file) { return reinterpret_cast<MemoryStream*>(file); }

SAFile MemoryOpen(const char* path, const char* access) {
  const Bytes* bytes = path != nullptr ? MemoryFile(path) : nullptr;
  if (bytes == nullptr || access == nullptr || access[0] != 'r' || std::strchr(access, '+')) {
    return nullptr;
  }
  return reinterpret_cast<SAFile>(new MemoryStream{bytes, 0});
}

SAOffset MemoryRead(void* p, SAOffset size, SAOffset count, SAFile file) {
  MemoryStream* s = StreamOf(file);
  if (size == 0 || s->at >= s->bytes->size()) return 0;
  const SAOffset whole = std::min<SAOffset>(count, (s->bytes->size() - s->at) / size);
  std::memcpy(p, s->bytes->data() + s->at, whole * size);
  s->at += whole * size;
  return whole;
}

SAOffset MemoryWrite(void*, SAOffset, SAOffset, SAFile) { return 0; }

SAOffset MemorySeek(SAFile file, SAOffset offset, int whence) {
  MemoryStream* s = StreamOf(file);
  const size_t size = s->bytes->size();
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

std::uintmax_t SizeOf(const std::string& path, bool* failed) {
  if (const Bytes* bytes = MemoryFile(path)) return bytes->size();
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  *failed = static_cast<bool>(error);
  return size;
}

// The records of the header's count that lie whole inside the file:
// (size - header length) / record length at most.
size_t RecordsInFile(DBFHandle dbf, const std::string& path) {
  bool failed = false;
  const std::uintmax_t size = SizeOf(path, &failed);
  const int claimed = DBFGetRecordCount(dbf);
  if (failed || claimed <= 0 || dbf->nHeaderLength <= 0 || dbf->nRecordLength <= 0) return 0;
  const auto header = static_cast<std::uintmax_t>(dbf->nHeaderLength);
  if (size < header) return 0;
  const std::uintmax_t held = (size - header) / static_cast<std::uintmax_t>(dbf->nRecordLength);
  return static_cast<size_t>(std::min<std::uintmax_t>(static_cast<std::uintmax_t>(claimed), held));
}

class ShapelibTable final : public TableReader {
 public:
  ShapelibTable(DBFHandle dbf, size_t records) : dbf_(dbf), records_(records) {}
  ~ShapelibTable() override { DBFClose(dbf_); }
  ShapelibTable(const ShapelibTable&) = delete;
  ShapelibTable& operator=(const ShapelibTable&) = delete;

  size_t Records() const override { return records_; }
  bool Deleted(size_t record) const override {
    return DBFIsRecordDeleted(dbf_, static_cast<int>(record)) != 0;
  }
  int FieldIndex(const char* name) const override { return DBFGetFieldIndex(dbf_, name); }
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
  size_t records_;
};

}  // namespace

std::unique_ptr<TableReader> OpenTable(const std::string& path) {
  std::string p(path);
  std::replace(p.begin(), p.end(), '\\', '/');
  SAHooks hooks;
  SASetupDefaultHooks(&hooks);
  hooks.Error = LogShapelibError;
  if (MemoryFile(p) != nullptr) {
    UseMemory(&hooks);
  } else if (const std::string problem =
                 korvane_input::InputFileProblem(p, korvane_input::kDatabaseLimit);
             !problem.empty()) {
    Log("DbOpen '" + p + "': " + problem);
    return nullptr;
  }
  DBFHandle dbf = DBFOpenLL(p.c_str(), "rb", &hooks);
  if (dbf == nullptr) {
    Log("DbOpen '" + p + "': cannot open the table");
    return nullptr;
  }
  const size_t records = RecordsInFile(dbf, p);
  if (records < static_cast<size_t>(std::max(DBFGetRecordCount(dbf), 0))) {
    Log("DbOpen '" + p + "': the header counts " + std::to_string(DBFGetRecordCount(dbf)) +
        " records, the file holds " + std::to_string(records));
  }
  return std::make_unique<ShapelibTable>(dbf, records);
}

}  // namespace hostcomm
