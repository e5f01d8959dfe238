#include "points/unit_types.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <map>

#include "dbf_file.h"

namespace poll {
namespace {

// A TEMPLATE of this many characters or more gives its index no prefix.
constexpr size_t kPrefixTextLimit = 16;

std::string Trim(const char* text) {
  std::string s = text ? text : "";
  size_t begin = s.find_first_not_of(' ');
  if (begin == std::string::npos) return "";
  size_t end = s.find_last_not_of(' ');
  return s.substr(begin, end - begin + 1);
}

// "0x" and hexadecimal digits whose number fits 32 bits (leading zeros count
// for nothing), nothing else, as the driver reads UNIT_TYPE once its blanks
// are trimmed; the driver skips the row of any other text.
std::optional<uint32_t> ParseUnitType(const std::string& text) {
  if (text.size() < 3 || text.compare(0, 2, "0x") != 0) return std::nullopt;
  size_t first = text.find_first_not_of('0', 2);
  if (first == std::string::npos) first = text.size() - 1;  // all zeros: the last one
  if (text.size() - first > 8) return std::nullopt;
  uint32_t v = 0;
  const auto [end, ec] = std::from_chars(text.data() + first, text.data() + text.size(), v, 16);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

}  // namespace

UnitTypes UnitTypes::FromRows(const std::vector<std::pair<std::string, std::string>>& rows) {
  UnitTypes types;
  for (const auto& [unitType, templateText] : rows) {
    const std::optional<uint32_t> parsed = ParseUnitType(unitType);
    if (!parsed) continue;
    const uint32_t v = *parsed;
    ParameterInfo p;
    p.index = static_cast<uint8_t>(v >> 16);
    p.subIndex = static_cast<uint8_t>(v >> 8);
    p.dataType = static_cast<uint8_t>((v >> 4) & 0x0F);
    p.textFormat = static_cast<uint8_t>(v & 0x0F);
    types.parameters_.push_back(p);
    if (p.subIndex == 0 && templateText.size() < kPrefixTextLimit) {
      types.prefixes_.emplace_back(p.index, templateText.substr(0, templateText.find('%')));
    }
  }
  std::stable_sort(types.parameters_.begin(), types.parameters_.end(),
                   [](const ParameterInfo& a, const ParameterInfo& b) {
                     return a.index * 256 + a.subIndex < b.index * 256 + b.subIndex;
                   });
  std::map<uint8_t, std::string> inUse;
  for (const auto& [i, prefix] : types.prefixes_) inUse.emplace(i, prefix);
  types.inUse_.assign(inUse.begin(), inUse.end());
  return types;
}

std::optional<UnitTypes> UnitTypes::Load(const std::string& path, std::string* error,
                                         bool wholeFile) {
  std::vector<korvane_dbf::Row> records;
  std::string reason;
  const bool read = wholeFile ? korvane_dbf::ReadCompleteDatabase(path, &records, &reason)
                              : korvane_dbf::ReadDatabase(path, &records, nullptr, &reason);
  if (!read) {
    *error = "cannot read the unit-type database '" + path + "': " + reason;
    return std::nullopt;
  }
  std::vector<std::pair<std::string, std::string>> rows;
  rows.reserve(records.size());
  for (const korvane_dbf::Row& r : records) {
    rows.emplace_back(Trim(r.unitType.c_str()), Trim(r.addressTemplate.c_str()));
  }
  if (rows.empty()) {
    *error = "the unit-type database '" + path + "' holds no records";
    return std::nullopt;
  }
  return FromRows(rows);
}

std::optional<std::string> UnitTypes::PrefixOf(uint8_t index) const {
  for (const auto& [i, prefix] : prefixes_) {
    if (i == index) return prefix;
  }
  return std::nullopt;
}

std::vector<std::pair<uint8_t, std::string>> UnitTypes::PrefixCandidates(
    const std::string& text) const {
  // Only the prefix in use for its index counts (the first one), and a
  // prefix matches case-insensitively as a last resort.
  std::vector<std::pair<uint8_t, std::string>> exact, folded;
  for (const auto& [i, prefix] : inUse_) {
    if (prefix.size() > text.size()) continue;
    if (text.compare(0, prefix.size(), prefix) == 0) {
      exact.emplace_back(i, prefix);
    } else if (strncasecmp(text.c_str(), prefix.c_str(), prefix.size()) == 0) {
      folded.emplace_back(i, prefix);
    }
  }
  auto longestFirst = [](const auto& a, const auto& b) {
    return a.second.size() > b.second.size();
  };
  std::stable_sort(exact.begin(), exact.end(), longestFirst);
  std::stable_sort(folded.begin(), folded.end(), longestFirst);
  exact.insert(exact.end(), folded.begin(), folded.end());
  return exact;
}

const ParameterInfo* UnitTypes::Find(uint8_t index, uint8_t subIndex) const {
  auto it = std::lower_bound(
      parameters_.begin(), parameters_.end(), index * 256 + subIndex,
      [](const ParameterInfo& p, int key) { return p.index * 256 + p.subIndex < key; });
  if (it == parameters_.end() || it->index != index || it->subIndex != subIndex) return nullptr;
  return &*it;
}

}  // namespace poll
