// Reading and writing the unit-type database, a dBASE table with the
// character fields UNIT_TYPE and TEMPLATE.
#pragma once

#include <string>
#include <vector>

#include "unit_type_row.h"

namespace korvane_dbf {

// Writes rows in the order given. False with a reason when the file cannot be
// made; a partly written file is removed.
bool WriteDatabase(const std::string& path, const std::vector<Row>& rows, std::string* error);

// Reads every record that is not deleted, in file order, and counts the
// deleted ones. Only the records that the file holds are read, as the host
// reads them: *missing is how many more the header counts. A missing
// TEMPLATE field reads as empty texts; a missing UNIT_TYPE field or a record
// that cannot be read is an error.
bool ReadDatabase(const std::string& path, std::vector<Row>* rows, int* deleted, std::string* error,
                  int* missing = nullptr);
// The same from the bytes of a file (name is what errors call it), without
// the file system.
bool ReadDatabaseBytes(const std::string& name, const std::string& bytes, std::vector<Row>* rows,
                       int* deleted, std::string* error, int* missing = nullptr);

// Reads as ReadDatabase does, for the tools that describe what the file
// holds: a header that counts records the file does not hold is an error,
// which names the count and what the file holds.
bool ReadCompleteDatabase(const std::string& path, std::vector<Row>* rows, std::string* error);

}  // namespace korvane_dbf
