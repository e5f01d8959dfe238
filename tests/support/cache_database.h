// The unit-type database of the cache and unit tests, and the scratch
// directory each of their cases works in.
#pragma once

#include <string>

namespace harness {

// Index 12: sub-indices 0-5, three-byte integer records (block of 18 bytes,
//   sub-index s at offset 3 * s), prefix "AB".
// Index 20: sub-indices 0-2, eight-byte records (block of 24), prefix "SL".
// Index 30: sub-index 0, an eighteen-byte text record.
// Index 128: the unit block, a text (18 bytes) and an integer (3 bytes).
constexpr int kIntIndex = 12;
constexpr int kIntBlockSize = 18;
constexpr int kScanIndex = 20;
constexpr int kTextIndex = 30;
constexpr int kUnitBlockSize = 21;

// Writes korvane.dbf into dir.
void WriteUnitTypeDatabase(const std::string& dir);

// Moves the process into a fresh directory of its own below the current one
// and returns its absolute path: tests run in parallel processes, and each
// needs its own database file and trace log.
std::string EnterScratchDirectory();
// Back to where the process started; the scratch directory is removed.
void LeaveScratchDirectory();

}  // namespace harness
