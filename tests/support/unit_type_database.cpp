#include "support/unit_type_database.h"

#include <shapefil.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

std::string UnitTypeNumber(const UnitTypeRow& row) {
  char number[16];
  std::snprintf(number, sizeof number, "0x%02X%02X%X%X", row.index & 0xFF, row.subIndex & 0xFF,
                row.dataType & 0xF, row.textFormat & 0xF);
  return number;
}

bool WriteUnitTypeDatabase(const std::string& dir, const std::vector<UnitTypeRow>& rows,
                           bool withTemplateField) {
  namespace fs = std::filesystem;
  const fs::path target = fs::path(dir) / "korvane.dbf";
  const fs::path scratch = fs::path(dir) / ("korvane-" + std::to_string(::getpid()) + ".dbf");
  DBFHandle dbf = DBFCreate(scratch.string().c_str());
  if (dbf == nullptr) return false;
  const int unitType = DBFAddField(dbf, "UNIT_TYPE", FTString, 12, 0);
  const int templateText = withTemplateField ? DBFAddField(dbf, "TEMPLATE", FTString, 32, 0) : -1;
  bool written = unitType >= 0 && (templateText >= 0 || !withTemplateField);
  int record = 0;
  for (const UnitTypeRow& row : rows) {
    if (!written) break;
    written = DBFWriteStringAttribute(dbf, record, unitType, UnitTypeNumber(row).c_str()) &&
              (templateText < 0 ||
               DBFWriteStringAttribute(dbf, record, templateText, row.templateText.c_str()));
    ++record;
  }
  DBFClose(dbf);
  std::error_code error;
  if (written) fs::rename(scratch, target, error);
  if (!written || error) {
    fs::remove(scratch, error);
    return false;
  }
  return true;
}
