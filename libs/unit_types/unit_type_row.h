// One row of a unit-type database: the UNIT_TYPE and TEMPLATE texts as they
// stand in the file, and what the driver reads from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvane_dbf {

struct ParameterCode {
  uint8_t index = 0;
  uint8_t subIndex = 0;
  uint8_t dataType = 0;    // 0..15
  uint8_t textFormat = 0;  // 0..15

  uint32_t Packed() const;
  friend bool operator==(const ParameterCode&, const ParameterCode&) = default;
};

struct Row {
  std::string unitType;  // "0x0C0213"
  std::string addressTemplate;
  int line = 0;  // line of the description it came from (0: from a file)
};

// "0x" and hexadecimal digits whose number fits 32 bits, blanks before and
// after and leading zeros allowed, read as the driver reads them (bits 24-31
// are ignored); nothing for any other text, which the driver skips.
std::optional<ParameterCode> DecodeUnitType(const std::string& text);
// The text the tool writes for a code: "0x" and six upper-case digits.
std::string EncodeUnitType(const ParameterCode& code);

// Bytes of a parameter's raw record on the bus, by data type.
int DataTypeSize(int dataType);
// The prefix the driver takes from an address template: the part before the
// first "%", or nothing for a template of 16 or more characters.
std::optional<std::string> PrefixOf(const std::string& addressTemplate);

constexpr int kMaxTemplateText = 15;
// Offsets and block sizes are 8-bit: the driver leaves out the first row of
// an index that would end past this byte, and the rows of the index after it.
constexpr int kMaxBlockEnd = 255;
constexpr int kDriverRowLimit = 1024;

// A row as the driver lays it out: where its record lies in the block of its
// index.
struct PlacedRow {
  size_t row = 0;  // position among the texts given
  ParameterCode code;
  int offset = 0;
  int size = 0;
};

// The rows the driver keeps of a database, given its UNIT_TYPE texts in file
// order, in the driver's order: by index and sub-index, equal keys in file
// order. A text that DecodeUnitType does not read is skipped; the first row
// of an index that would end past byte kMaxBlockEnd of its block, and the
// rows of that index after it, are left out.
std::vector<PlacedRow> LayOutRows(const std::vector<std::string>& unitTypes);

}  // namespace korvane_dbf
