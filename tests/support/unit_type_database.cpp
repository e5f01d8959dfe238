#include "support/unit_type_database.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>

std::string UnitTypeNumber(const UnitTypeRow& row) {
  char number[16];
  std::snprintf(number, sizeof number, "0x%02X%02X%X%X", row.index & 0xFF, row.subIndex & 0xFF,
                row.dataType & 0xF, row.textFormat & 0xF);
  return number;
}

namespace {

struct Field {
  const char* name;
  uint8_t width;
};

void Put16(std::string& out, size_t at, uint16_t v) {
  out[at] = static_cast<char>(v & 0xFF);
  out[at + 1] = static_cast<char>(v >> 8);
}

// A dBASE III table of character fields, written by hand so that the Linux
// and the Windows test programs write the same bytes (shapelib, which the
// Linux host reads with, does not exist for mingw).
std::string DbaseTable(const std::vector<Field>& fields,
                       const std::vector<std::vector<std::string>>& records) {
  uint16_t recordLength = 1;
  for (const Field& f : fields) recordLength = static_cast<uint16_t>(recordLength + f.width);
  const uint16_t headerLength = static_cast<uint16_t>(32 + 32 * fields.size() + 1);
  std::string out(32, '\0');
  out[0] = 0x03;
  out[1] = 124;  // 2024-05-01: a fixed date, so that equal tables are equal files
  out[2] = 5;
  out[3] = 1;
  const uint32_t count = static_cast<uint32_t>(records.size());
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<char>((count >> (8 * i)) & 0xFF);
  Put16(out, 8, headerLength);
  Put16(out, 10, recordLength);
  for (const Field& f : fields) {
    std::string d(32, '\0');
    for (size_t i = 0; f.name[i] != 0 && i < 10; ++i) d[i] = f.name[i];
    d[11] = 'C';
    d[16] = static_cast<char>(f.width);
    out += d;
  }
  out += '\r';
  for (const auto& values : records) {
    out += ' ';
    for (size_t i = 0; i < fields.size(); ++i) {
      std::string v = i < values.size() ? values[i] : std::string();
      v.resize(fields[i].width, ' ');
      out += v;
    }
  }
  out += '\x1A';
  return out;
}

}  // namespace

bool WriteUnitTypeDatabase(const std::string& dir, const std::vector<UnitTypeRow>& rows,
                           bool withTemplateField) {
  namespace fs = std::filesystem;
  const fs::path target = fs::path(dir) / "korvane.dbf";
  const fs::path scratch = fs::path(dir) / ("korvane-" + std::to_string(::getpid()) + ".dbf");
  // Twelve characters hold every number; a text given as it stands widens
  // the field to hold it whole.
  size_t unitTypeWidth = 12;
  for (const UnitTypeRow& row : rows)
    unitTypeWidth = std::max(unitTypeWidth, row.unitTypeText.size());
  std::vector<Field> fields = {
      {"UNIT_TYPE", static_cast<uint8_t>(std::min<size_t>(unitTypeWidth, 254))}};
  if (withTemplateField) fields.push_back({"TEMPLATE", 32});
  std::vector<std::vector<std::string>> records;
  for (const UnitTypeRow& row : rows) {
    records.push_back({row.unitTypeText.empty() ? UnitTypeNumber(row) : row.unitTypeText});
    if (withTemplateField) records.back().push_back(row.templateText);
  }
  const std::string table = DbaseTable(fields, records);
  bool written = false;
  {
    std::ofstream file(scratch, std::ios::binary | std::ios::trunc);
    written =
        static_cast<bool>(file.write(table.data(), static_cast<std::streamsize>(table.size())));
  }
  std::error_code error;
  if (written) fs::rename(scratch, target, error);
  if (!written || error) {
    fs::remove(scratch, error);
    return false;
  }
  return true;
}
