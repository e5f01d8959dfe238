// A dBASE table as the dBASE services read it: the project's one dBASE
// reader (libs/dbf), shapelib where it exists and our own on Windows. It
// counts only the records that the file holds, whatever its header claims.
#pragma once

#include <memory>
#include <string>

#include "dbf_table.h"

namespace hostcomm {

using TableReader = korvane_dbf::Table;

// The table at path, or null, with the reason logged, when it cannot be
// read.
std::unique_ptr<TableReader> OpenTable(const std::string& path);

}  // namespace hostcomm
