/*
 * Compares a run's lines with the trace file recorded for the workload, or rewrites that file when
 * the recording variable is set to 1. CheckAgainstRecorded picks between the two and answers with
 * an empty string on success, otherwise with text for the test to print.
 */
#include "trace_file.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace reference {
namespace {

// found tells a missing file from an empty one, as both give no lines.
std::vector<std::string> ReadLines(const std::string& path, bool* found) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  *found = static_cast<bool>(in);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

void Show(std::ostringstream& out, char mark, size_t number, const std::string& line) {
  out << mark << ' ' << number << ": " << line << '\n';
}

}  // namespace

bool Recording() {
  const char* value = std::getenv(kRecordVariable);
  return value != nullptr && std::string(value) == "1";
}

std::string TracePath(const std::string& workload) {
  return std::string(KORVANE_REFERENCE_TRACES) + "/" + workload + ".txt";
}

std::string FirstDifference(const std::vector<std::string>& recorded,
                            const std::vector<std::string>& now, size_t context) {
  const size_t common = std::min(recorded.size(), now.size());
  size_t first = 0;
  while (first < common && recorded[first] == now[first]) ++first;
  if (first == common && recorded.size() == now.size()) return {};

  std::ostringstream out;
  out << "first difference at line " << first + 1 << " (recorded " << recorded.size()
      << " lines, now " << now.size() << " lines)\n";
  const size_t from = first > context ? first - context : 0;
  for (size_t i = from; i < first; ++i) Show(out, ' ', i + 1, recorded[i]);
  out << "recorded:\n";
  for (size_t i = first; i < std::min(recorded.size(), first + context + 1); ++i) {
    Show(out, '-', i + 1, recorded[i]);
  }
  if (first >= recorded.size()) out << "- (end of the recorded trace)\n";
  out << "now:\n";
  for (size_t i = first; i < std::min(now.size(), first + context + 1); ++i) {
    Show(out, '+', i + 1, now[i]);
  }
  if (first >= now.size()) out << "+ (end of the trace)\n";
  return out.str();
}

std::string CheckAgainstRecorded(const std::string& workload, const std::vector<std::string>& now) {
  const std::string path = TracePath(workload);
  // Recording replaces the old trace and compares nothing.
  if (Recording()) {
    std::ofstream out(path, std::ios::trunc);
    for (const std::string& line : now) out << line << '\n';
    out.close();
    // Checked after close, because buffered output may fail only when it is flushed.
    return out ? std::string() : "cannot write " + path;
  }
  bool found = false;
  const std::vector<std::string> recorded = ReadLines(path, &found);
  std::string difference =
      found ? FirstDifference(recorded, now) : "no recorded trace " + path + "\n";
  if (difference.empty()) return {};
  return "the run differs from " + path + "\n" + difference +
         "If the change of behaviour is meant, re-record with\n"
         "  KORVANE_RECORD_TRACES=1 ctest --preset linux-i686 -R Reference\n"
         "and say in the commit which traces changed and why (tests/reference/README.md).\n";
}

}  // namespace reference
