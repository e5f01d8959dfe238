// Reading and writing korvane.dbf without shapelib, for the systems that
// lack it (mingw): a dBASE III table of character fields, laid out as
// shapelib lays it out, read by the same rules (a text ends at its first
// zero byte and loses its leading and trailing blanks; only the records
// that the file holds are read).
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "dbf_file.h"
#include "korvane_input_file/input_file.h"

namespace korvane_dbf {
namespace {

constexpr size_t kFileHeaderSize = 32;
constexpr size_t kFieldDescriptorSize = 32;
constexpr size_t kFieldNameSize = 11;
constexpr uint8_t kEndOfFields = 0x0D;
constexpr uint8_t kEndOfFile = 0x1A;
constexpr uint8_t kDeleted = '*';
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

uint32_t Little(const std::string& b, size_t at, size_t width) {
  uint32_t v = 0;
  for (size_t i = 0; i < width; ++i) {
    v |= static_cast<uint32_t>(static_cast<uint8_t>(b[at + i])) << (8 * i);
  }
  return v;
}

std::string Trimmed(const std::string& bytes) {
  std::string text = bytes.substr(0, bytes.find('\0'));
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool SameName(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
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

bool ReadDatabase(const std::string& path, std::vector<Row>* rows, int* deleted, std::string* error,
                  int* missing) {
  const std::string notDbase = "cannot open " + path + " as a dBASE file";
  std::string problem;
  const auto read = korvane_input::ReadInputFile(path, korvane_input::kDatabaseLimit, &problem);
  if (!read) {
    *error = notDbase + " (" + problem + ")";
    return false;
  }
  return ReadDatabaseBytes(path, *read, rows, deleted, error, missing);
}

bool ReadDatabaseBytes(const std::string& path, const std::string& b, std::vector<Row>* rows,
                       int* deleted, std::string* error, int* missing) {
  const std::string notDbase = "cannot open " + path + " as a dBASE file";
  if (b.size() < kFileHeaderSize + 1) {
    *error = notDbase;
    return false;
  }
  const size_t headerLength = Little(b, 8, 2);
  const size_t recordLength = Little(b, 10, 2);
  if (headerLength < kFileHeaderSize + 1 || headerLength > b.size() || recordLength < 1) {
    *error = notDbase;
    return false;
  }
  std::vector<Field> fields;
  size_t offset = 1;
  for (size_t at = kFileHeaderSize;
       at + kFieldDescriptorSize <= headerLength && static_cast<uint8_t>(b[at]) != kEndOfFields;
       at += kFieldDescriptorSize) {
    Field f;
    f.name = b.substr(at, kFieldNameSize);
    f.name.resize(std::strlen(f.name.c_str()));
    f.length = static_cast<uint8_t>(b[at + 16]);
    f.offset = offset;
    offset += f.length;
    if (offset > recordLength) {
      *error = notDbase;
      return false;
    }
    fields.push_back(f);
  }
  auto find = [&fields](const char* name) -> const Field* {
    for (const Field& f : fields) {
      if (SameName(f.name, name)) return &f;
    }
    return nullptr;
  };
  const Field* unitType = find("UNIT_TYPE");
  const Field* addressTemplate = find("TEMPLATE");
  if (unitType == nullptr) {
    std::string names;
    for (const Field& f : fields) names += (names.empty() ? "" : ", ") + f.name;
    *error = path + " has no UNIT_TYPE field (fields: " + (names.empty() ? "none" : names) + ")";
    return false;
  }
  const size_t claimed = Little(b, 4, 4);
  const size_t count = std::min(claimed, (b.size() - headerLength) / recordLength);
  if (missing != nullptr) *missing = static_cast<int>(claimed - count);
  rows->clear();
  if (deleted != nullptr) *deleted = 0;
  for (size_t r = 0; r < count; ++r) {
    const size_t at = headerLength + r * recordLength;
    // The host's reader skips deleted records, so the driver never sees them.
    if (static_cast<uint8_t>(b[at]) == kDeleted) {
      if (deleted != nullptr) ++*deleted;
      continue;
    }
    Row row;
    row.unitType = Trimmed(b.substr(at + unitType->offset, unitType->length));
    if (addressTemplate != nullptr) {
      row.addressTemplate =
          Trimmed(b.substr(at + addressTemplate->offset, addressTemplate->length));
    }
    rows->push_back(row);
  }
  return true;
}

}  // namespace korvane_dbf
