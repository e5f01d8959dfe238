// Reads korvane.dbf through the project's dBASE reader (libs/dbf), which
// checks the header against the file: only the records that the file's size
// holds are read, so that a header claiming more neither keeps the simulator
// reading past the end nor turns the missing records into empty rows.
#include <memory>
#include <string>

#include "dbf_table.h"
#include "korvane_sim/database.h"

namespace korvane_sim {
namespace {

// A field's text; DatabaseError when the record cannot be read.
std::string ReadText(const korvane_dbf::Table& table, size_t record, int field,
                     const std::filesystem::path& path) {
  std::optional<std::string> text = table.Text(record, field);
  if (!text) {
    throw DatabaseError(path.string() + ": record " + std::to_string(record + 1) +
                        " cannot be read");
  }
  return *text;
}

}  // namespace

Database Database::LoadDbf(const std::filesystem::path& path) {
  std::string problem;
  const std::unique_ptr<korvane_dbf::Table> table =
      korvane_dbf::OpenTableFile(path.string(), &problem);
  if (!table) {
    std::string error = "cannot open the database " + path.string();
    if (problem != korvane_dbf::kUnreadable) error += ": " + problem;
    throw DatabaseError(error);
  }
  const int unitType = table->FieldIndex("UNIT_TYPE");
  if (unitType < 0) throw DatabaseError(path.string() + " has no field UNIT_TYPE");
  const int templateField = table->FieldIndex("TEMPLATE");
  std::vector<DatabaseRow> rows;
  for (size_t i = 0; i < table->Records(); ++i) {
    if (table->Deleted(i)) continue;
    DatabaseRow row;
    row.unitType = ReadText(*table, i, unitType, path);
    if (templateField >= 0) row.templateText = ReadText(*table, i, templateField, path);
    rows.push_back(std::move(row));
  }
  Database db = FromRows(rows);
  if (db.indices().empty()) throw DatabaseError(path.string() + " describes no parameter");
  const korvane_dbf::TableLayout& layout = table->layout();
  if (layout.held < layout.claimed) {
    db.warnings_.push_back("the header counts " + std::to_string(layout.claimed) +
                           " records, the file holds " + std::to_string(layout.held) +
                           "; only those are read");
  }
  return db;
}

}  // namespace korvane_sim
