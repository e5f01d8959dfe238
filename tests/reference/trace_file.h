// The recorded traces under tests/reference/traces: one text file per
// workload, one event a line. The test compares a run with its file, or
// writes the file when KORVANE_RECORD_TRACES is set to 1.
#pragma once

#include <string>
#include <vector>

namespace reference {

constexpr char kRecordVariable[] = "KORVANE_RECORD_TRACES";

// KORVANE_RECORD_TRACES=1: write the traces instead of comparing with them.
bool Recording();
std::string TracePath(const std::string& workload);

// Empty when the lines agree; otherwise the number of the first line that
// differs, the recorded and the new line, and up to `context` lines on
// either side of it, so that a reader sees what changed and where.
std::string FirstDifference(const std::vector<std::string>& recorded,
                            const std::vector<std::string>& now, size_t context = 6);

// Compares with the workload's file, or records it. Empty when equal (or
// recorded); otherwise what to show the reader, with the re-record command.
std::string CheckAgainstRecorded(const std::string& workload, const std::vector<std::string>& now);

}  // namespace reference
