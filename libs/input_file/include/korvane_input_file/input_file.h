// The check of a file a program is given to read (a script, a parameter
// set, a configuration, a tag list, a database, a capture): it must be a
// regular file - not a directory, a device such as /dev/zero, or a pipe -
// of at most a bounded size, so that reading it ends and fits in memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace korvane_input {

// Sizes for the kinds of file the programs read.
constexpr uint64_t kTextFileLimit = 16u << 20;    // scripts, sets, configs, tag lists
constexpr uint64_t kDatabaseLimit = 64u << 20;    // dBASE unit-type databases
constexpr uint64_t kCaptureFileLimit = 1u << 30;  // captures and hex dumps to decode

// "" when path names a regular file of at most limit bytes, else the reason
// in one line, naming the file: "x.script: a directory, not a regular
// file", "x.script: No such file or directory".
std::string InputFileProblem(const std::string& path, uint64_t limit);
// The whole file after the check above; nullopt and the reason when it
// fails or the file cannot be read.
std::optional<std::string> ReadInputFile(const std::string& path, uint64_t limit,
                                         std::string* error);

}  // namespace korvane_input
