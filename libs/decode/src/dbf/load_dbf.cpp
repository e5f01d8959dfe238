// korvane.dbf through the project's dBASE library: a header that counts
// more records than the file holds is an error, not a read of each of them.
#include "dbf_file.h"
#include "korvane_decode/parameters.h"

namespace korvane_decode {
namespace {

std::string Trim(const std::string& s) {
  const size_t begin = s.find_first_not_of(' ');
  if (begin == std::string::npos) return "";
  return s.substr(begin, s.find_last_not_of(' ') - begin + 1);
}

}  // namespace

std::optional<ParameterTable> ParameterTable::Load(const std::string& path, std::string* error) {
  std::vector<korvane_dbf::Row> records;
  std::string reason;
  if (!korvane_dbf::ReadCompleteDatabase(path, &records, &reason)) {
    *error = "cannot open the unit-type database '" + path + "': " + reason;
    return std::nullopt;
  }
  std::vector<Row> rows;
  rows.reserve(records.size());
  for (const korvane_dbf::Row& r : records)
    rows.push_back(Row{Trim(r.unitType), Trim(r.addressTemplate)});
  ParameterTable table = FromRows(rows);
  if (table.empty()) {
    *error = "the unit-type database '" + path + "' holds no parameters";
    return std::nullopt;
  }
  return table;
}

}  // namespace korvane_decode
