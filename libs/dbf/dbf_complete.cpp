// The header's record count checked against what the file holds, the same
// on every platform.
#include <string>
#include <vector>

#include "dbf_file.h"

namespace korvane_dbf {

bool ReadCompleteDatabase(const std::string& path, std::vector<Row>* rows, std::string* error) {
  int deleted = 0;
  int missing = 0;
  if (!ReadDatabase(path, rows, &deleted, error, &missing)) return false;
  if (missing <= 0) return true;
  const long long held = static_cast<long long>(rows->size()) + deleted;
  *error = path + ": the header counts " + std::to_string(held + missing) +
           " records, the file holds " + std::to_string(held);
  rows->clear();
  return false;
}

}  // namespace korvane_dbf
