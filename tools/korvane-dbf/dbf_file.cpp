#include "dbf_file.h"

#include <shapefil.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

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

// The records of the header's count that lie whole inside the file: a
// header may claim more than the file holds, and shapelib believes it.
int RecordsInFile(const DBFInfo& dbf, const std::string& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error || dbf.nRecords <= 0 || dbf.nHeaderLength <= 0 || dbf.nRecordLength <= 0) return 0;
  const auto header = static_cast<std::uintmax_t>(dbf.nHeaderLength);
  if (size < header) return 0;
  const std::uintmax_t held = (size - header) / static_cast<std::uintmax_t>(dbf.nRecordLength);
  return static_cast<int>(
      std::min<std::uintmax_t>(static_cast<std::uintmax_t>(dbf.nRecords), held));
}

}  // namespace

bool WriteDatabase(const std::string& path, const std::vector<Row>& rows, std::string* error) {
  // The dBASE library names the file after the path with its extension
  // replaced by .dbf, so any other name would write some other file.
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
  DbfHandle dbf(DBFOpen(path.c_str(), "rb"));
  if (!dbf) {
    *error = "cannot open " + path + " as a dBASE file";
    return false;
  }
  int unitType = DBFGetFieldIndex(dbf.get(), "UNIT_TYPE");
  int addressTemplate = DBFGetFieldIndex(dbf.get(), "TEMPLATE");
  if (unitType < 0) {
    std::string fields;
    for (int i = 0; i < DBFGetFieldCount(dbf.get()); ++i) {
      char name[XBASE_FLDNAME_LEN_READ + 1] = {};
      DBFGetFieldInfo(dbf.get(), i, name, nullptr, nullptr);
      fields += (fields.empty() ? "" : ", ") + std::string(name);
    }
    *error = path + " has no UNIT_TYPE field (fields: " + (fields.empty() ? "none" : fields) + ")";
    return false;
  }
  rows->clear();
  if (deleted != nullptr) *deleted = 0;
  const int count = RecordsInFile(*dbf, path);
  if (missing != nullptr) *missing = std::max(DBFGetRecordCount(dbf.get()), 0) - count;
  auto read = [&](int record, int field, std::string* text) {
    const char* raw = DBFReadStringAttribute(dbf.get(), record, field);
    if (raw == nullptr) {
      *error = path + ": record " + std::to_string(record + 1) + " cannot be read";
      return false;
    }
    *text = raw;
    return true;
  };
  for (int record = 0; record < count; ++record) {
    // The host's reader skips deleted records, so the driver never sees them.
    if (DBFIsRecordDeleted(dbf.get(), record)) {
      if (deleted != nullptr) ++*deleted;
      continue;
    }
    Row row;
    if (!read(record, unitType, &row.unitType)) return false;
    if (addressTemplate >= 0 && !read(record, addressTemplate, &row.addressTemplate)) return false;
    rows->push_back(row);
  }
  return true;
}

}  // namespace korvane_dbf
