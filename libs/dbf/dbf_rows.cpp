// The rows of korvane.dbf read through the one dBASE table (dbf_table.h),
// on every platform.
#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "dbf_file.h"
#include "dbf_table.h"

namespace korvane_dbf {
namespace {

bool ReadRows(const Table& t, const std::string& path, std::vector<Row>* rows, int* deleted,
              std::string* error, int* missing) {
  const int unitType = t.FieldIndex("UNIT_TYPE");
  const int addressTemplate = t.FieldIndex("TEMPLATE");
  if (unitType < 0) {
    std::string fields;
    for (const FieldLayout& f : t.layout().fields) fields += (fields.empty() ? "" : ", ") + f.name;
    *error = path + " has no UNIT_TYPE field (fields: " + (fields.empty() ? "none" : fields) + ")";
    return false;
  }
  rows->clear();
  if (deleted != nullptr) *deleted = 0;
  const size_t count = t.Records();
  if (missing != nullptr) {
    *missing = static_cast<int>(
        std::min<uint64_t>(t.layout().claimed - count, static_cast<uint64_t>(INT_MAX) - count));
  }
  auto read = [&](size_t record, int field, std::string* text) {
    std::optional<std::string> raw = t.Text(record, field);
    if (!raw) {
      *error = path + ": record " + std::to_string(record + 1) + " cannot be read";
      return false;
    }
    *text = std::move(*raw);
    return true;
  };
  rows->reserve(count);
  for (size_t record = 0; record < count; ++record) {
    // The host's reader skips deleted records, so the driver never sees them.
    if (t.Deleted(record)) {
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

// The error of a file that does not open as a table: a header that does not
// fit the file names its fault.
std::string OpenError(const std::string& path, const std::string& problem) {
  std::string error = "cannot open " + path + " as a dBASE file";
  if (problem != kUnreadable && problem != kNoHeader) error += ": " + problem;
  return error;
}

}  // namespace

bool ReadDatabase(const std::string& path, std::vector<Row>* rows, int* deleted, std::string* error,
                  int* missing) {
  std::string problem;
  const std::unique_ptr<Table> table = OpenTableFile(path, &problem);
  if (!table) {
    *error = OpenError(path, problem);
    return false;
  }
  return ReadRows(*table, path, rows, deleted, error, missing);
}

bool ReadDatabaseBytes(const std::string& name, const std::string& bytes, std::vector<Row>* rows,
                       int* deleted, std::string* error, int* missing) {
  std::string problem;
  const std::unique_ptr<Table> table =
      OpenTableBytes({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, &problem);
  if (!table) {
    *error = OpenError(name, problem);
    return false;
  }
  return ReadRows(*table, name, rows, deleted, error, missing);
}

}  // namespace korvane_dbf
