// korvane.dbf through korvane-dbf's own reader, where shapelib does not
// exist (mingw); the same rows as the shapelib reader gives.
#include "dbf_file.h"
#include "korvane_decode/parameters.h"

namespace korvane_decode {

std::optional<ParameterTable> ParameterTable::Load(const std::string& path, std::string* error) {
  std::vector<korvane_dbf::Row> records;
  std::string reason;
  if (!korvane_dbf::ReadDatabase(path, &records, nullptr, &reason)) {
    *error = "cannot read the unit-type database '" + path + "': " + reason;
    return std::nullopt;
  }
  std::vector<Row> rows;
  rows.reserve(records.size());
  for (const korvane_dbf::Row& r : records) rows.push_back(Row{r.unitType, r.addressTemplate});
  ParameterTable table = FromRows(rows);
  if (table.empty()) {
    *error = "the unit-type database '" + path + "' holds no parameters";
    return std::nullopt;
  }
  return table;
}

}  // namespace korvane_decode
