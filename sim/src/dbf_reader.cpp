// Reads korvane.dbf with shapelib's dBASE functions.
#include <shapefil.h>

#include <memory>

#include "korvane_sim/database.h"

namespace korvane_sim {
namespace {

struct DbfCloser {
  void operator()(DBFInfo* handle) const { DBFClose(handle); }
};

}  // namespace

Database Database::LoadDbf(const std::filesystem::path& path) {
  std::unique_ptr<DBFInfo, DbfCloser> dbf(DBFOpen(path.string().c_str(), "rb"));
  if (!dbf) throw DatabaseError("cannot open the database " + path.string());
  const int unitType = DBFGetFieldIndex(dbf.get(), "UNIT_TYPE");
  if (unitType < 0) throw DatabaseError(path.string() + " has no field UNIT_TYPE");
  const int templateField = DBFGetFieldIndex(dbf.get(), "TEMPLATE");
  std::vector<DatabaseRow> rows;
  const int count = DBFGetRecordCount(dbf.get());
  for (int i = 0; i < count; ++i) {
    if (DBFIsRecordDeleted(dbf.get(), i)) continue;
    DatabaseRow row;
    const char* text = DBFReadStringAttribute(dbf.get(), i, unitType);
    row.unitType = text ? text : "";
    if (templateField >= 0) {
      const char* t = DBFReadStringAttribute(dbf.get(), i, templateField);
      row.templateText = t ? t : "";
    }
    rows.push_back(std::move(row));
  }
  Database db = FromRows(rows);
  if (db.indices().empty()) throw DatabaseError(path.string() + " describes no parameter");
  return db;
}

}  // namespace korvane_sim
