#include "dbf_file.h"

#include <shapefil.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "korvane_input_file/input_file.h"

namespace korvane_dbf {
namespace {

struct DbfCloser {
  void operator()(DBFInfo* dbf) const { DBFClose(dbf); }
};
using DbfHandle = std::unique_ptr<DBFInfo, DbfCloser>;

constexpr int kMinUnitTypeWidth = 10;  // "0x7F0C0213"
constexpr int kMinTemplateWidth = 32;
constexpr int kMaxWidth = 254;

bool EndsWithDbf(const std::string& path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return tail == ".dbf";
}

int WidthFor(const std::vector<Row>& rows, std::string Row::*field, int minimum) {
  size_t width = static_cast<size_t>(minimum);
  for (const Row& row : rows) width = std::max(width, (row.*field).size());
  return static_cast<int>(width);
}

// The records of the header's count that lie whole inside the file's size
// bytes: a header may claim more than the file holds, and shapelib believes it.
int RecordsIn(const DBFInfo& dbf, std::uintmax_t size) {
  if (dbf.nRecords <= 0 || dbf.nHeaderLength <= 0 || dbf.nRecordLength <= 0) return 0;
  const auto header = static_cast<std::uintmax_t>(dbf.nHeaderLength);
  if (size < header) return 0;
  const std::uintmax_t held = (size - header) / static_cast<std::uintmax_t>(dbf.nRecordLength);
  return static_cast<int>(
      std::min<std::uintmax_t>(static_cast<std::uintmax_t>(dbf.nRecords), held));
}

// The bytes ReadDatabaseBytes hands to shapelib, through its file hooks: only
// one open names them, the open of the table itself.
struct MemoryStream {
  const std::string* bytes;
  size_t at;
};
const std::string* served = nullptr;

MemoryStream* StreamOf(SAFile file) { return reinterpret_cast<MemoryStream*>(file); }

SAFile MemoryOpen(const char*, const char* access) {
  if (served == nullptr || access == nullptr || access[0] != 'r') return nullptr;
  auto* stream = new MemoryStream{served, 0};
  served = nullptr;
  return reinterpret_cast<SAFile>(stream);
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
  const size_t base = whence == SEEK_CUR ? s->at : whence == SEEK_END ? size : 0;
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

bool ReadTable(DBFInfo* dbf, const std::string& path, std::uintmax_t size, std::vector<Row>* rows,
               int* deleted, std::string* error, int* missing);

}  // namespace

bool WriteDatabase(const std::string& path, const std::vector<Row>& rows, std::string* error) {
  // The dBASE library names the file after the path with its extension
  // replaced by .dbf.get(), so any other name would write some other file.
  if (!EndsWithDbf(path)) {
    *error = "the database name must end in .dbf: " + path;
    return false;
  }
  int unitTypeWidth = WidthFor(rows, &Row::unitType, kMinUnitTypeWidth);
  int templateWidth = WidthFor(rows, &Row::addressTemplate, kMinTemplateWidth);
  if (unitTypeWidth > kMaxWidth || templateWidth > kMaxWidth) {
    *error = "a text is longer than a database field holds (254 characters)";
    return false;
  }

  bool ok = false;
  {
    DbfHandle dbf(DBFCreate(path.c_str()));
    if (!dbf) {
      *error = "cannot create " + path;
      return false;
    }
    int unitType = DBFAddField(dbf.get(), "UNIT_TYPE", FTString, unitTypeWidth, 0);
    int addressTemplate = DBFAddField(dbf.get(), "TEMPLATE", FTString, templateWidth, 0);
    ok = unitType >= 0 && addressTemplate >= 0;
    for (size_t i = 0; ok && i < rows.size(); ++i) {
      int record = static_cast<int>(i);
      ok = DBFWriteStringAttribute(dbf.get(), record, unitType, rows[i].unitType.c_str()) &&
           DBFWriteStringAttribute(dbf.get(), record, addressTemplate,
                                   rows[i].addressTemplate.c_str());
    }
  }
  if (!ok) {
    *error = "cannot write " + path;
    std::remove(path.c_str());
  }
  return ok;
}

bool ReadDatabase(const std::string& path, std::vector<Row>* rows, int* deleted, std::string* error,
                  int* missing) {
  const std::string problem = korvane_input::InputFileProblem(path, korvane_input::kDatabaseLimit);
  if (!problem.empty()) {
    *error = "cannot open " + path + " as a dBASE file (" + problem + ")";
    return false;
  }
  DbfHandle dbf(DBFOpen(path.c_str(), "rb"));
  if (!dbf) {
    *error = "cannot open " + path + " as a dBASE file";
    return false;
  }
  std::error_code failed;
  const std::uintmax_t size = std::filesystem::file_size(path, failed);
  return ReadTable(dbf.get(), path, failed ? 0 : size, rows, deleted, error, missing);
}

bool ReadDatabaseBytes(const std::string& name, const std::string& bytes, std::vector<Row>* rows,
                       int* deleted, std::string* error, int* missing) {
  SAHooks hooks;
  SASetupDefaultHooks(&hooks);
  hooks.FOpen = MemoryOpen;
  hooks.FRead = MemoryRead;
  hooks.FWrite = MemoryWrite;
  hooks.FSeek = MemorySeek;
  hooks.FTell = MemoryTell;
  hooks.FFlush = MemoryFlush;
  hooks.FClose = MemoryClose;
  hooks.Remove = MemoryRemove;
  served = &bytes;
  DbfHandle dbf(DBFOpenLL(name.c_str(), "rb", &hooks));
  served = nullptr;
  if (!dbf) {
    *error = "cannot open " + name + " as a dBASE file";
    return false;
  }
  return ReadTable(dbf.get(), name, bytes.size(), rows, deleted, error, missing);
}

namespace {

bool ReadTable(DBFInfo* dbf, const std::string& path, std::uintmax_t size, std::vector<Row>* rows,
               int* deleted, std::string* error, int* missing) {
  int unitType = DBFGetFieldIndex(dbf, "UNIT_TYPE");
  int addressTemplate = DBFGetFieldIndex(dbf, "TEMPLATE");
  if (unitType < 0) {
    std::string fields;
    for (int i = 0; i < DBFGetFieldCount(dbf); ++i) {
      char name[XBASE_FLDNAME_LEN_READ + 1] = {};
      DBFGetFieldInfo(dbf, i, name, nullptr, nullptr);
      fields += (fields.empty() ? "" : ", ") + std::string(name);
    }
    *error = path + " has no UNIT_TYPE field (fields: " + (fields.empty() ? "none" : fields) + ")";
    return false;
  }
  rows->clear();
  if (deleted != nullptr) *deleted = 0;
  const int count = RecordsIn(*dbf, size);
  if (missing != nullptr) *missing = std::max(DBFGetRecordCount(dbf), 0) - count;
  auto read = [&](int record, int field, std::string* text) {
    const char* raw = DBFReadStringAttribute(dbf, record, field);
    if (raw == nullptr) {
      *error = path + ": record " + std::to_string(record + 1) + " cannot be read";
      return false;
    }
    *text = raw;
    return true;
  };
  rows->reserve(static_cast<size_t>(count));
  for (int record = 0; record < count; ++record) {
    // The host's reader skips deleted records, so the driver never sees them.
    if (DBFIsRecordDeleted(dbf, record)) {
      if (deleted != nullptr) ++*deleted;
      continue;
    }
    Row row;
    if (!read(record, unitType, &row.unitType)) return false;
    if (addressTemplate >= 0 && !read(record, addressTemplate, &row.addressTemplate)) return false;
    rows->push_back(std::move(row));
  }
  return true;
}

}  // namespace

}  // namespace korvane_dbf
