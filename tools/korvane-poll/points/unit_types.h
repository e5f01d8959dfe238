// The poller's own view of the unit-type database: which prefix belongs to
// which index, and what each parameter is. Read with the same rules the
// driver applies when it loads the file, so that a point written as "AB1.2"
// here names the parameter the driver shows as "AB1.2".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace poll {

struct ParameterInfo {
  uint8_t index = 0;
  uint8_t subIndex = 0;
  uint8_t dataType = 0;
  uint8_t textFormat = 0;
};

class UnitTypes {
 public:
  // Reads a korvane.dbf. On failure returns nothing and sets error.
  // wholeFile: a header that counts records the file does not hold is an
  // error; otherwise the records the file holds are read, as the host does.
  static std::optional<UnitTypes> Load(const std::string& path, std::string* error,
                                       bool wholeFile = false);
  // Builds the tables from rows already read: (UNIT_TYPE text, TEMPLATE text).
  static UnitTypes FromRows(const std::vector<std::pair<std::string, std::string>>& rows);

  // The prefix of an index, as the driver finds it: the first prefix record
  // of that index.
  std::optional<std::string> PrefixOf(uint8_t index) const;
  // Indices whose prefix the text starts with, longest prefix first.
  std::vector<std::pair<uint8_t, std::string>> PrefixCandidates(const std::string& text) const;
  const ParameterInfo* Find(uint8_t index, uint8_t subIndex) const;
  const std::vector<ParameterInfo>& Parameters() const { return parameters_; }

 private:
  std::vector<ParameterInfo> parameters_;                  // sorted by index, then sub-index
  std::vector<std::pair<uint8_t, std::string>> prefixes_;  // in file order
  // The prefix in use for each index (its first one), by index.
  std::vector<std::pair<uint8_t, std::string>> inUse_;
};

}  // namespace poll
