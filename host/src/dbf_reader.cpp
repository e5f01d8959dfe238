#include "dbf_reader.h"

#include <algorithm>

#include "log.h"
#include "memory_files.h"

namespace hostcomm {
namespace {

// The dBASE library's reports, into the host's log rather than onto stderr.
void LogDbaseError(const char* message) {
  Log(std::string("dBASE: ") + (message != nullptr ? message : "error"));
}

}  // namespace

std::unique_ptr<TableReader> OpenTable(const std::string& path) {
  std::string p(path);
#ifndef _WIN32
  // The host's paths may be written the Windows way.
  std::replace(p.begin(), p.end(), '\\', '/');
#endif
  std::string problem;
  const Bytes* served = MemoryFile(p);
  std::unique_ptr<TableReader> table =
      served != nullptr ? korvane_dbf::OpenTableBytes(*served, &problem, LogDbaseError)
                        : korvane_dbf::OpenTableFile(p, &problem, LogDbaseError);
  if (!table) {
    Log("DbOpen '" + p + "': " +
        (problem == korvane_dbf::kUnreadable ? "cannot open the table"
                                             : "not a usable table: " + problem));
    return nullptr;
  }
  const korvane_dbf::TableLayout& layout = table->layout();
  if (layout.held < layout.claimed) {
    Log("DbOpen '" + p + "': the header counts " + std::to_string(layout.claimed) +
        " records, the file holds " + std::to_string(layout.held));
  }
  return table;
}

}  // namespace hostcomm
