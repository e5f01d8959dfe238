// The parameter model of the units: which indices a unit has, the parameters
// of each index with their data types, and where each parameter's raw record
// lies in the block of its index. Read from the same korvane.dbf the driver
// loads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvane_sim {

class DatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raw record bytes of each data type (0..15).
size_t DataTypeSize(uint8_t dataType);

struct Parameter {
  uint8_t index = 0;
  uint8_t subIndex = 0;
  uint8_t dataType = 0;
  uint8_t textFormat = 0;
  size_t offset = 0;  // within the block of the index
  size_t size = 0;
};

struct IndexLayout {
  uint8_t index = 0;
  std::vector<Parameter> parameters;  // ascending sub-index, file order among equals
  size_t blockSize = 0;
  std::string prefix;  // from the TEMPLATE of sub-index 0, before the first '%'

  // The first parameter with that sub-index, or null.
  const Parameter* Find(uint8_t subIndex) const;
};

// One row as the file holds it.
struct DatabaseRow {
  std::string unitType;      // "0x0C0213": index 12, sub-index 2, data type 1, text format 3
  std::string templateText;  // read for sub-index 0 only
};

class Database {
 public:
  // Reads the UNIT_TYPE and TEMPLATE fields of every record. Throws
  // DatabaseError when the file cannot be opened, has no UNIT_TYPE field or
  // no usable row.
  static Database LoadDbf(const std::filesystem::path& path);
  // Builds the model from rows; rows that cannot be read are skipped and
  // described in warnings().
  static Database FromRows(const std::vector<DatabaseRow>& rows);

  const IndexLayout* Find(uint8_t index) const;
  const Parameter* Find(uint8_t index, uint8_t subIndex) const;
  const std::map<uint8_t, IndexLayout>& indices() const { return indices_; }
  const std::vector<std::string>& warnings() const { return warnings_; }

 private:
  std::map<uint8_t, IndexLayout> indices_;
  std::vector<std::string> warnings_;
};

}  // namespace korvane_sim
