#include "support/cache_database.h"

#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "support/unit_type_database.h"

namespace harness {

void WriteUnitTypeDatabase(const std::string& dir) {
  std::vector<UnitTypeRow> rows;
  for (int s = 0; s <= 5; ++s) rows.push_back({kIntIndex, s, 5, 3, s == 0 ? "AB%u.%u" : ""});
  for (int s = 0; s <= 2; ++s) rows.push_back({kScanIndex, s, 1, 3, s == 0 ? "SL%u.%u" : ""});
  rows.push_back({kTextIndex, 0, 0, 0, "TX%u.%u"});
  rows.push_back({128, 0, 0, 0, "U%u.%u"});
  rows.push_back({128, 1, 5, 3, ""});
  if (!::WriteUnitTypeDatabase(dir, rows)) {
    throw std::runtime_error("cannot write " + dir + "/korvane.dbf");
  }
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
