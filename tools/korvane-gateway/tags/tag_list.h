// The tag list: a CSV file with a header row naming the columns
//   name, unit, point, type, engineering unit, scale, offset, deadband,
//   interval, writable, description
// in any order (the first six are needed), one tag a row; lines starting
// with '#' and blank lines are skipped. Every row is checked, and each
// mistake is reported with the file's line number.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "points/unit_types.h"
#include "tags/tag.h"

namespace gateway {

struct TagListOutcome {
  std::vector<Tag> tags;
  std::vector<std::string> errors;  // "FILE:LINE: reason"; empty when all is well
};

// types: the unit-type database, for points written with their prefix.
TagListOutcome ReadTagList(std::istream& in, const std::string& fileName,
                           const poll::UnitTypes* types);
TagListOutcome ReadTagFile(const std::string& path, const poll::UnitTypes* types);

}  // namespace gateway
