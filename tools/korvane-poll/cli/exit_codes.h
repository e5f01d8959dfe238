// The poller's exit status: one code per kind of outcome, so that a script
// can tell a bad command line from a dead controller.
#pragma once

#include "parse_result.h"

namespace poll {

enum ExitCode : int {
  kExitOk = 0,                       // every request succeeded
  kExitRequestFailed = 1,            // the driver completed a request with a non-zero result
  kExitUsage = toolcli::kExitUsage,  // bad command line, option value, point text or script line
  kExitSetup = 3,                    // driver, database, configuration or port could not be set up
  kExitTimeout = 4,      // a request did not complete within --timeout and was withdrawn
  kExitInterrupted = 5,  // SIGINT or SIGTERM before the end (a watch ends so normally)
  kExitMismatch = 6,     // restore: the parameter set does not fit the database or the unit
};

// Of two outcomes, the one a caller should see: the first failure wins, a
// failure always wins over success.
inline int MergeExit(int current, int next) { return current != kExitOk ? current : next; }

}  // namespace poll
