#include "harness/unit_type_db.h"

#include <shapefil.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace harness {
namespace {

struct Row {
  int index;
  int subIndex;
  int dataType;
  int textFormat;
  const char* pointTemplate;
};

std::string UnitTypeText(const Row& r) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%06X",
                (r.index << 16) | (r.subIndex << 8) | (r.dataType << 4) | r.textFormat);
  return text;
}

}  // namespace

void WriteUnitTypeDatabase(const std::string& dir) {
  std::vector<Row> rows;
  for (int s = 0; s <= 5; ++s) rows.push_back({kIntIndex, s, 5, 3, s == 0 ? "AB%u.%u" : ""});
  for (int s = 0; s <= 2; ++s) rows.push_back({kScanIndex, s, 1, 3, s == 0 ? "SL%u.%u" : ""});
  rows.push_back({kTextIndex, 0, 0, 0, "TX%u.%u"});
  rows.push_back({128, 0, 0, 0, "U%u.%u"});
  rows.push_back({128, 1, 5, 3, ""});

  const std::string path = dir + "/korvane.dbf";
  DBFHandle dbf = DBFCreate(path.c_str());
  if (dbf == nullptr) throw std::runtime_error("cannot create " + path);
  const int unitType = DBFAddField(dbf, "UNIT_TYPE", FTString, 12, 0);
  const int pointTemplate = DBFAddField(dbf, "TEMPLATE", FTString, 32, 0);
  for (size_t i = 0; i < rows.size(); ++i) {
    const int record = static_cast<int>(i);
    DBFWriteStringAttribute(dbf, record, unitType, UnitTypeText(rows[i]).c_str());
    DBFWriteStringAttribute(dbf, record, pointTemplate, rows[i].pointTemplate);
  }
  DBFClose(dbf);
}

namespace {
std::filesystem::path& BaseDirectory() {
  static std::filesystem::path base = std::filesystem::current_path();
  return base;
}
}  // namespace

std::string EnterScratchDirectory() {
  namespace fs = std::filesystem;
  const fs::path dir = BaseDirectory() / ("scratch_" + std::to_string(getpid()));
  fs::current_path(BaseDirectory());
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::current_path(dir);
  return dir.string();
}

void LeaveScratchDirectory() {
  namespace fs = std::filesystem;
  const fs::path dir = fs::current_path();
  fs::current_path(BaseDirectory());
  if (dir != BaseDirectory()) fs::remove_all(dir);
}

}  // namespace harness
