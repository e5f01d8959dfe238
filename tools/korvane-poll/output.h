// The data output: one record per result, as text, JSON (one object a line)
// or CSV. Records are JSON objects inside the program; the text and CSV
// forms are rendered from them, so the three never disagree.
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "cli.h"

namespace poll {

using Json = nlohmann::ordered_json;

class Output {
 public:
  Output(Format format, std::ostream& out) : format_(format), out_(out) {}
  void Emit(const Json& record);
  Format format() const { return format_; }

  // The renderings, for tests and the watch mode's plain lines.
  static std::string TextLine(const Json& record);
  static std::string CsvHeader();
  static std::string CsvLines(const Json& record);

 private:
  Format format_;
  std::ostream& out_;
  bool headerWritten_ = false;
};

// "ok" for result 0, else "failed"; the record's status field.
std::string StatusOf(int32_t result);

}  // namespace poll
