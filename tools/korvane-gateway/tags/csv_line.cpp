#include "tags/csv_line.h"

namespace gateway {
namespace {

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// A quoted field starting at the quote at *at; *at ends after its close.
std::optional<std::string> Quoted(const std::string& line, size_t* at, std::string* error) {
  std::string field;
  size_t i = *at + 1;
  for (;;) {
    if (i >= line.size()) {
      *error = "a quote is not closed";
      return std::nullopt;
    }
    if (line[i] == '"') {
      if (i + 1 < line.size() && line[i + 1] == '"') {
        field += '"';
        i += 2;
        continue;
      }
      break;
    }
    field += line[i++];
  }
  *at = i + 1;
  return field;
}

}  // namespace

std::optional<std::vector<std::string>> SplitCsvLine(const std::string& line, std::string* error) {
  std::vector<std::string> fields;
  size_t at = 0;
  for (;;) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    std::string field;
    if (at < line.size() && line[at] == '"') {
      auto quoted = Quoted(line, &at, error);
      if (!quoted) return std::nullopt;
      field = *quoted;
      while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r')) ++at;
      if (at < line.size() && line[at] != ',') {
        *error = "text after a closing quote";
        return std::nullopt;
      }
    } else {
      const size_t comma = line.find(',', at);
      field = Trim(line.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
      at = comma == std::string::npos ? line.size() : comma;
    }
    fields.push_back(field);
    if (at >= line.size()) return fields;
    ++at;  // the comma
  }
}

}  // namespace gateway
