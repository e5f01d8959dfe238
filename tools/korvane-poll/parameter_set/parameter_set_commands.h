// korvane-poll dump and restore: a unit's parameters into a parameter set,
// and a parameter set back into the unit.
#pragma once

#include <ostream>
#include <string>

#include "cli/cli.h"
#include "output/output.h"
#include "parameter_set/parameter_set.h"
#include "session/session.h"

namespace poll {

// Writes the document of the unit's parameters to the --output file, else
// to out; results that are no part of it go to output.
int RunDump(const Options& options, Session& session, Output& output, std::ostream& out);
// Shows the differences between the unit and the parameter set, writes what
// differs (unless --dry-run) and reports each write's result: on output, and
// in text as lines of its own on out.
int RunRestore(const Options& options, Session& session, Output& output, std::ostream& out);

// The document as written: the set's fields one a line, each point on a
// line of its own.
std::string FormatDocument(const Json& document);
// The set of the unit as read now, for the document.
ParameterSet CurrentSet(const Session& session, const std::string& unit,
                        std::vector<SetPoint> points);
// Writes text to path, or says why not.
bool WriteFile(const std::string& path, const std::string& text, std::string* error);

}  // namespace poll
