// The unit-type database as the decoder needs it: each parameter's data type,
// text format, place in the block of its index, and each index's prefix, laid
// out by the rules the driver applies when it loads korvane.dbf.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "korvane_decode/frame.h"

namespace korvane_decode {

struct Parameter {
  uint8_t index = 0;
  uint8_t subIndex = 0;
  uint8_t dataType = 0;
  uint8_t textFormat = 0;
  size_t offset = 0;  // within the block of the index
  size_t size = 0;
};

// Raw record bytes of a data type (0..15).
size_t DataTypeSize(uint8_t dataType);

class ParameterTable {
 public:
  struct Row {
    std::string unitType;      // "0x0C0213": index 12, sub-index 2, data type 1, text format 3
    std::string templateText;  // read for sub-index 0
  };
  // Rows whose UNIT_TYPE is not "0x" and hex digits are left out.
  static ParameterTable FromRows(const std::vector<Row>& rows);
  // Reads a korvane.dbf (UNIT_TYPE and TEMPLATE); nothing, with the reason,
  // when it cannot.
  static std::optional<ParameterTable> Load(const std::string& path, std::string* error);

  // The parameter the driver finds at (index, sub-index): by position in the
  // index's rows, as the driver looks it up; null beyond them.
  const Parameter* Find(uint8_t index, uint8_t subIndex) const;
  // Parameters of an index in sub-index order; empty when none.
  const std::vector<Parameter>& Block(uint8_t index) const;
  size_t BlockSize(uint8_t index) const;
  std::optional<std::string> Prefix(uint8_t index) const;
  bool empty() const { return blocks_.empty(); }

 private:
  std::map<uint8_t, std::vector<Parameter>> blocks_;
  std::map<uint8_t, std::string> prefixes_;  // the first prefix of each index
};

// The point text the driver writes: "SP1.2" with the index's prefix, else
// "[12]01.2"; the group shown one higher than on the bus.
std::string PointText(PointId point, const ParameterTable* table);
// "2024-05-01T12:00:00Z": seconds since 1970 in UTC.
std::string IsoTime(int64_t seconds);
// The record's value by the parameter's data type: "21.50", "on", "06:30",
// "\"Circuit North\"", "2024-05-01T00:00:00Z"; the raw bytes in hex for the
// data types that carry no conversion ("hex 01 02 03 04").
std::string RecordValue(const Parameter& parameter, std::span<const uint8_t> record);

}  // namespace korvane_decode
