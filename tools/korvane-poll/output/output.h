// The data output: one record per result, as text, JSON (one object a line)
// or CSV. Records are JSON objects inside the program; the text and CSV
// forms are rendered from them, so the three never disagree.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/cli.h"

namespace poll {

using Json = nlohmann::ordered_json;

class Output {
 public:
  // side: where csv-wide puts the records that are not table rows (unit
  // answers, failures, statistics), as text lines; nullptr: the output.
  Output(Format format, std::ostream& out, std::ostream* side = nullptr)
      : format_(format), out_(out), side_(side) {}
  void Emit(const Json& record);
  // The table of csv-wide: a header of the columns (time, the refresh when
  // there is one, then a column a point) and a row of values; a null cell
  // is empty.
  void WideHeader(const std::vector<std::string>& points, bool refreshColumn);
  void WideRow(const std::string& time, std::optional<uint32_t> refresh,
               const std::vector<Json>& cells);
  Format format() const { return format_; }

  // The renderings, for tests and the watch mode's plain lines.
  static std::string TextLine(const Json& record);
  static std::string CsvHeader();
  static std::string CsvLines(const Json& record);
  static std::string CsvCell(const Json& value);

 private:
  Format format_;
  std::ostream& out_;
  std::ostream* side_;
  bool headerWritten_ = false;
};

// "ok" for result 0, else "failed"; the record's status field.
std::string StatusOf(int32_t result);

}  // namespace poll
