// The readable description of a unit-type database: one row per parameter,
//
//   # index  sub  type  format  template
//     12     0    1     3       AB%u.%u
//     12     1    2     0
//   raw 0x7F0C0213                     (a UNIT_TYPE text written as it stands)
//
// Numbers are decimal or 0x-hexadecimal; a template is one word or a text in
// double quotes ("" for an empty one); '#' starts a comment.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "unit_type_row.h"

namespace korvane_dbf {

struct Diagnostic {
  int line = 0;  // 0: about the description as a whole
  bool error = false;
  std::string message;
};

struct Description {
  std::vector<Row> rows;
  std::vector<Diagnostic> diagnostics;
  bool HasErrors() const;
};

// Reads a description. Syntax errors are errors; what the driver would load
// in an unexpected way (duplicates, gaps in sub-indices, oversized blocks, too
// many rows) is reported as a warning.
Description ParseDescription(std::istream& in);

// The description of rows as read from a database file, in file order, with
// each parameter's place in its index's block as a comment. Parsing the result
// gives the same rows again.
std::string FormatDescription(const std::vector<Row>& rows, const std::string& source);

}  // namespace korvane_dbf
