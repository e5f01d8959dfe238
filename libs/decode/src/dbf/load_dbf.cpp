// korvane.dbf through shapelib, the library the host stand-in reads it with.
#include <shapefil.h>

#include "korvane_decode/parameters.h"

namespace korvane_decode {
namespace {

std::string Trim(const char* text) {
  std::string s = text ? text : "";
  const size_t begin = s.find_first_not_of(' ');
  if (begin == std::string::npos) return "";
  return s.substr(begin, s.find_last_not_of(' ') - begin + 1);
}

}  // namespace

std::optional<ParameterTable> ParameterTable::Load(const std::string& path, std::string* error) {
  DBFHandle dbf = DBFOpen(path.c_str(), "rb");
  if (!dbf) {
    *error = "cannot open the unit-type database '" + path + "'";
    return std::nullopt;
  }
  const int unitTypeField = DBFGetFieldIndex(dbf, "UNIT_TYPE");
  const int templateField = DBFGetFieldIndex(dbf, "TEMPLATE");
  if (unitTypeField < 0) {
    DBFClose(dbf);
    *error = "the unit-type database '" + path + "' has no UNIT_TYPE field";
    return std::nullopt;
  }
  std::vector<Row> rows;
  const int count = DBFGetRecordCount(dbf);
  for (int i = 0; i < count; ++i) {
    if (DBFIsRecordDeleted(dbf, i)) continue;
    rows.push_back(Row{
        Trim(DBFReadStringAttribute(dbf, i, unitTypeField)),
        templateField >= 0 ? Trim(DBFReadStringAttribute(dbf, i, templateField)) : std::string()});
  }
  DBFClose(dbf);
  ParameterTable table = FromRows(rows);
  if (table.empty()) {
    *error = "the unit-type database '" + path + "' holds no parameters";
    return std::nullopt;
  }
  return table;
}

}  // namespace korvane_decode
