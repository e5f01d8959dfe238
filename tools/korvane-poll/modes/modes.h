// The poller's modes, each given a session that has been set up.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "output/output.h"
#include "points/points.h"
#include "points/values.h"
#include "session/session.h"

namespace poll {

// A command-line point resolved against the database.
struct PointRequest {
  std::string unit;
  Point point;
  ValueType type;
  std::optional<std::string> value;  // a write
};

// Resolves the units' points; a usage error names the bad one.
bool ResolvePoints(const Options& options, const UnitTypes* types,
                   std::vector<PointRequest>* requests, std::string* error);

// The exit code an answer's status stands for.
int ExitForStatus(const std::string& status);

int RunOnce(const Options& options, Session& session, Output& output);
// On a terminal the full-screen table, else plain lines (or csv-wide rows).
int RunWatch(const Options& options, Session& session, Output& output, bool isTerminal);
// The column names of csv-wide: unit and point in letters, digits and
// underscores (u1_5_SP1_0, u1_5_i4_01_0), with the type where two columns
// would have the same name (u1_5_SP1_0_text).
std::string ColumnName(const std::string& text);
std::vector<std::string> WideColumns(const std::vector<PointRequest>& reads,
                                     const UnitTypes* types);
// The bus scan of --scan: one line per address; 0 when a unit answered.
int RunScan(const Options& options, Session& session, Output& output);
int RunScript(const Options& options, Session& session, Output& output, std::istream& input);

}  // namespace poll
