#include "tags/tag_list.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <set>

#include "cli/cli.h"
#include "tags/csv_line.h"

namespace gateway {
namespace {

// More than this in one line or one list is not a tag list.
constexpr size_t kMaxLine = 4096;
constexpr size_t kMaxTags = 100000;

const std::vector<std::string>& Columns() {
  static const std::vector<std::string> columns = {
      "name",   "unit",     "point",    "type",     "engineering unit", "scale",
      "offset", "deadband", "interval", "writable", "description"};
  return columns;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool ValidName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  return std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '_' || c == '-' || c == '.';
  });
}

bool Number(const std::string& text, double* out) {
  if (text.empty()) return false;
  size_t used = 0;
  try {
    *out = std::stod(text, &used);
  } catch (...) {
    return false;
  }
  return used == text.size() && std::isfinite(*out);
}

// Header row: the column of each known name.
bool ReadHeader(const std::vector<std::string>& fields, std::map<std::string, size_t>* at,
                std::string* error) {
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string name = Lower(fields[i]);
    if (std::find(Columns().begin(), Columns().end(), name) == Columns().end()) {
      *error = "unknown column \"" + fields[i] + "\"";
      return false;
    }
    if (!at->emplace(name, i).second) {
      *error = "column \"" + fields[i] + "\" twice";
      return false;
    }
  }
  for (const char* needed : {"name", "unit", "point", "type"}) {
    if (!at->count(needed)) {
      *error = std::string("no column \"") + needed + "\"";
      return false;
    }
  }
  return true;
}

std::optional<poll::ValueType> TagType(const std::string& text, std::string* error) {
  const std::string lower = Lower(text);
  if (lower == "float") return poll::ValueType{poll::ValueKind::Real};
  if (lower == "bool") return poll::ValueType{poll::ValueKind::Digital};
  return poll::ParseValueType(lower, error);
}

bool Flag(const std::string& text, bool* out) {
  const std::string lower = Lower(text);
  if (lower.empty() || lower == "no" || lower == "false" || lower == "0") {
    *out = false;
  } else if (lower == "yes" || lower == "true" || lower == "1") {
    *out = true;
  } else {
    return false;
  }
  return true;
}

// The numbers of a row: scale, offset, deadband, interval.
bool Numbers(Tag& tag, const std::map<std::string, std::string>& cell, std::string* error) {
  struct Field {
    const char* column;
    double* into;
  };
  for (const Field& f :
       {Field{"scale", &tag.scale}, Field{"offset", &tag.offset}, Field{"deadband", &tag.deadband},
        Field{"interval", &tag.intervalSeconds}}) {
    const std::string& text = cell.at(f.column);
    if (!text.empty() && !Number(text, f.into)) {
      *error = std::string(f.column) + " \"" + text + "\" is not a number";
      return false;
    }
  }
  if (tag.scale == 0) *error = "scale 0 would lose every value";
  if (tag.deadband < 0) *error = "deadband below 0";
  if (tag.intervalSeconds < 0.1 || tag.intervalSeconds > 86400)
    *error = "interval outside 0.1 to 86400 seconds";
  return error->empty();
}

bool ReadRow(Tag& tag, const std::map<std::string, std::string>& cell, const poll::UnitTypes* types,
             std::string* error) {
  tag.name = cell.at("name");
  if (!ValidName(tag.name)) {
    *error = "name \"" + tag.name + "\": letters, digits, '_', '-' and '.' only (at most 64)";
    return false;
  }
  tag.unit = cell.at("unit");
  if (!poll::IsUnitAddress(tag.unit)) {
    *error = "unit \"" + tag.unit + "\" is not an address like 1:5";
    return false;
  }
  tag.pointText = cell.at("point");
  auto point = poll::ParsePoint(tag.pointText, types, error);
  if (!point) return false;
  tag.point = *point;
  tag.typeText = cell.at("type");
  auto type = TagType(tag.typeText, error);
  if (!type) return false;
  tag.type = *type;
  tag.engineeringUnit = cell.at("engineering unit");
  tag.description = cell.at("description");
  if (!Numbers(tag, cell, error)) return false;
  if (!Flag(cell.at("writable"), &tag.writable)) {
    *error = "writable \"" + cell.at("writable") + "\": yes or no";
    return false;
  }
  if (tag.writable && tag.type.kind == poll::ValueKind::Hex) {
    *error = "a hex point is read only";
    return false;
  }
  return true;
}

}  // namespace

TagListOutcome ReadTagList(std::istream& in, const std::string& fileName,
                           const poll::UnitTypes* types) {
  TagListOutcome outcome;
  std::map<std::string, size_t> at;
  bool header = false;
  std::set<std::string> names;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    auto fail = [&](const std::string& why) {
      std::string error = fileName;
      error += ":" + std::to_string(number) + ": ";
      error += why;
      outcome.errors.push_back(std::move(error));
    };
    if (line.size() > kMaxLine) {
      fail("line longer than " + std::to_string(kMaxLine) + " characters");
      continue;
    }
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    std::string error;
    auto fields = SplitCsvLine(line, &error);
    if (!fields) {
      fail(error);
      if (!header) break;
      continue;
    }
    if (!header) {
      header = ReadHeader(*fields, &at, &error);
      if (!header) {
        fail("header row: " + error);
        break;
      }
      continue;
    }
    if (fields->size() != at.size()) {
      fail(std::to_string(fields->size()) + " fields where the header has " +
           std::to_string(at.size()));
      continue;
    }
    std::map<std::string, std::string> cell;
    for (const auto& c : Columns()) cell[c] = at.count(c) ? (*fields)[at[c]] : "";
    Tag tag;
    tag.line = number;
    if (!ReadRow(tag, cell, types, &error)) {
      fail(error);
    } else if (!names.insert(tag.name).second) {
      fail("tag " + tag.name + " is named twice");
    } else if (outcome.tags.size() >= kMaxTags) {
      fail("more than " + std::to_string(kMaxTags) + " tags");
      break;
    } else {
      outcome.tags.push_back(std::move(tag));
    }
  }
  if (!header && outcome.errors.empty()) outcome.errors.push_back(fileName + ": no header row");
  return outcome;
}

TagListOutcome ReadTagFile(const std::string& path, const poll::UnitTypes* types) {
  std::ifstream in(path);
  if (!in) {
    TagListOutcome outcome;
    outcome.errors.push_back(path + ": cannot be read");
    return outcome;
  }
  return ReadTagList(in, path, types);
}

}  // namespace gateway
