// Reads korvane.dbf with shapelib's dBASE functions.
//
// shapelib takes the record count from the header as it stands; only the
// records that the file's size holds are read, so that a header claiming
// more neither keeps the simulator reading past the end nor turns the
// missing records into empty rows.
#include <shapefil.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

#include "korvane_sim/database.h"

namespace korvane_sim {
namespace {

struct DbfCloser {
  void operator()(DBFInfo* handle) const { DBFClose(handle); }
};

// The records of the header's count that lie whole inside the file.
int RecordsInFile(const DBFInfo& dbf, const std::filesystem::path& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error || dbf.nRecords <= 0 || dbf.nHeaderLength <= 0 || dbf.nRecordLength <= 0) return 0;
  const auto header = static_cast<std::uintmax_t>(dbf.nHeaderLength);
  if (size < header) return 0;
  const std::uintmax_t held = (size - header) / static_cast<std::uintmax_t>(dbf.nRecordLength);
  return static_cast<int>(
      std::min<std::uintmax_t>(static_cast<std::uintmax_t>(dbf.nRecords), held));
}

// A field's text; DatabaseError when the record cannot be read.
std::string ReadText(DBFInfo* dbf, int record, int field, const std::filesystem::path& path) {
  const char* text = DBFReadStringAttribute(dbf, record, field);
  if (text == nullptr) {
    throw DatabaseError(path.string() + ": record " + std::to_string(record + 1) +
                        " cannot be read");
  }
  return text;
}

}  // namespace

Database Database::LoadDbf(const std::filesystem::path& path) {
  std::unique_ptr<DBFInfo, DbfCloser> dbf(DBFOpen(path.string().c_str(), "rb"));
  if (!dbf) throw DatabaseError("cannot open the database " + path.string());
  const int unitType = DBFGetFieldIndex(dbf.get(), "UNIT_TYPE");
  if (unitType < 0) throw DatabaseError(path.string() + " has no field UNIT_TYPE");
  const int templateField = DBFGetFieldIndex(dbf.get(), "TEMPLATE");
  std::vector<DatabaseRow> rows;
  const int claimed = DBFGetRecordCount(dbf.get());
  const int count = RecordsInFile(*dbf, path);
  for (int i = 0; i < count; ++i) {
    if (DBFIsRecordDeleted(dbf.get(), i)) continue;
    DatabaseRow row;
    row.unitType = ReadText(dbf.get(), i, unitType, path);
    if (templateField >= 0) row.templateText = ReadText(dbf.get(), i, templateField, path);
    rows.push_back(std::move(row));
  }
  Database db = FromRows(rows);
  if (db.indices().empty()) throw DatabaseError(path.string() + " describes no parameter");
  if (count < claimed) {
    db.warnings_.push_back("the header counts " + std::to_string(claimed) +
                           " records, the file holds " + std::to_string(count) +
                           "; only those are read");
  }
  return db;
}

}  // namespace korvane_sim
