#include "dbf_file.h"

#include <shapefil.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

namespace korvane_dbf {
namespace {

struct DbfCloser {
  void operator()(DBFInfo* dbf) const { DBFClose(dbf); }
};
using DbfHandle = std::unique_ptr<DBFInfo, DbfCloser>;

constexpr int kMinUnitTypeWidth = 10;  // "0x7F0C0213"
constexpr int kMinTemplateWidth = 32;
constexpr int kMaxWidth = 254;

bool EndsWithDbf(const std::string& path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return tail == ".dbf";
}

int WidthFor(const std::vector<Row>& rows, std::string Row::*field, int minimum) {
  size_t width = static_cast<size_t>(minimum);
  for (const Row& row : rows) width = std::max(width, (row.*field).size());
  return static_cast<int>(width);
}

}  // namespace

bool WriteDatabase(const std::string& path, const std::vector<Row>& rows, std::string* error) {
  // The dBASE library names the file after the path with its extension
  // replaced by .dbf.get(), so any other name would write some other file.
  if (!EndsWithDbf(path)) {
    *error = "the database name must end in .dbf: " + path;
    return false;
  }
  int unitTypeWidth = WidthFor(rows, &Row::unitType, kMinUnitTypeWidth);
  int templateWidth = WidthFor(rows, &Row::addressTemplate, kMinTemplateWidth);
  if (unitTypeWidth > kMaxWidth || templateWidth > kMaxWidth) {
    *error = "a text is longer than a database field holds (254 characters)";
    return false;
  }

  bool ok = false;
  {
    DbfHandle dbf(DBFCreate(path.c_str()));
    if (!dbf) {
      *error = "cannot create " + path;
      return false;
    }
    int unitType = DBFAddField(dbf.get(), "UNIT_TYPE", FTString, unitTypeWidth, 0);
    int addressTemplate = DBFAddField(dbf.get(), "TEMPLATE", FTString, templateWidth, 0);
    ok = unitType >= 0 && addressTemplate >= 0;
    for (size_t i = 0; ok && i < rows.size(); ++i) {
      int record = static_cast<int>(i);
      ok = DBFWriteStringAttribute(dbf.get(), record, unitType, rows[i].unitType.c_str()) &&
           DBFWriteStringAttribute(dbf.get(), record, addressTemplate,
                                   rows[i].addressTemplate.c_str());
    }
  }
  if (!ok) {
    *error = "cannot write " + path;
    std::remove(path.c_str());
  }
  return ok;
}

}  // namespace korvane_dbf
