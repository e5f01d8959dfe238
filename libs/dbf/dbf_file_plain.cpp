// Writing korvane.dbf without shapelib, for the systems that lack it
// (mingw): a dBASE III table of character fields, laid out as shapelib lays
// it out. It is read back through dbf_table_plain.cpp.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>

#include "dbf_file.h"

namespace korvane_dbf {
namespace {

constexpr size_t kFileHeaderSize = 32;
constexpr size_t kFieldDescriptorSize = 32;
constexpr size_t kFieldNameSize = 11;
constexpr uint8_t kEndOfFields = 0x0D;
constexpr uint8_t kEndOfFile = 0x1A;
constexpr size_t kMinUnitTypeWidth = 10;  // "0x7F0C0213"
constexpr size_t kMinTemplateWidth = 32;
constexpr size_t kMaxWidth = 254;

struct Field {
  std::string name;
  size_t offset = 0;  // within the record, after the deletion flag
  size_t length = 0;
};

bool EndsWithDbf(const std::string& path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return tail == ".dbf";
}

size_t WidthFor(const std::vector<Row>& rows, std::string Row::*field, size_t minimum) {
  size_t width = minimum;
  for (const Row& row : rows) width = std::max(width, (row.*field).size());
  return width;
}

void PutLittle(std::string& out, size_t at, uint32_t value, size_t width) {
  for (size_t i = 0; i < width; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

bool WriteDatabase(const std::string& path, const std::vector<Row>& rows, std::string* error) {
  // The same rule as where shapelib writes the file, so that both tools
  // take the same names.
  if (!EndsWithDbf(path)) {
    *error = "the database name must end in .dbf: " + path;
    return false;
  }
  const size_t unitTypeWidth = WidthFor(rows, &Row::unitType, kMinUnitTypeWidth);
  const size_t templateWidth = WidthFor(rows, &Row::addressTemplate, kMinTemplateWidth);
  if (unitTypeWidth > kMaxWidth || templateWidth > kMaxWidth) {
    *error = "a text is longer than a database field holds (254 characters)";
    return false;
  }
  const Field fields[] = {{"UNIT_TYPE", 1, unitTypeWidth},
                          {"TEMPLATE", 1 + unitTypeWidth, templateWidth}};
  const size_t headerLength = kFileHeaderSize + kFieldDescriptorSize * std::size(fields) + 1;
  const size_t recordLength = 1 + unitTypeWidth + templateWidth;

  std::string file(headerLength, '\0');
  file[0] = 0x03;  // dBASE III without memo fields
  file[1] = 95;    // date of the last update, as shapelib writes it
  file[2] = 7;
  file[3] = 26;
  PutLittle(file, 4, static_cast<uint32_t>(rows.size()), 4);
  PutLittle(file, 8, static_cast<uint32_t>(headerLength), 2);
  PutLittle(file, 10, static_cast<uint32_t>(recordLength), 2);
  file[29] = 0x57;  // language driver: Windows ANSI, as shapelib marks it
  for (size_t f = 0; f < std::size(fields); ++f) {
    const size_t at = kFileHeaderSize + f * kFieldDescriptorSize;
    fields[f].name.copy(&file[at], kFieldNameSize);
    file[at + 11] = 'C';
    file[at + 16] = static_cast<char>(fields[f].length);
  }
  file[headerLength - 1] = static_cast<char>(kEndOfFields);
  for (const Row& row : rows) {
    std::string record(recordLength, ' ');
    row.unitType.copy(&record[fields[0].offset], fields[0].length);
    row.addressTemplate.copy(&record[fields[1].offset], fields[1].length);
    file += record;
  }
  file += static_cast<char>(kEndOfFile);

  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(file.data(), static_cast<std::streamsize>(file.size()));
  out.close();
  if (!out) {
    *error = "cannot write " + path;
    std::remove(path.c_str());
    return false;
  }
  return true;
}

}  // namespace korvane_dbf
