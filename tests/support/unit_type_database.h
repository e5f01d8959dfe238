// Writes the unit-type database korvane.dbf that the host reads for the
// driver, from rows that tests spell out as numbers.
#pragma once

#include <string>
#include <vector>

// One row: the parts of the UNIT_TYPE number ("0x0C0213" is index 12,
// sub-index 2, data type 1, text format 3) and the TEMPLATE text, which the
// driver reads for sub-index 0 only.
struct UnitTypeRow {
  int index;
  int subIndex;
  int dataType;
  int textFormat;
  std::string templateText;
  // When not empty, the UNIT_TYPE text as it stands instead of the number
  // (blanks, leading zeros, garbage).
  std::string unitTypeText = {};
};

// "0x0C0213" for the row above.
std::string UnitTypeNumber(const UnitTypeRow& row);

// Writes the rows as korvane.dbf into dir, replacing any file there. The
// table is written under a name of this process and renamed into place, so
// that test processes sharing the directory never read a half-written file.
// Without withTemplateField the table has the UNIT_TYPE field alone. False
// when the file cannot be written.
bool WriteUnitTypeDatabase(const std::string& dir, const std::vector<UnitTypeRow>& rows,
                           bool withTemplateField = true);
