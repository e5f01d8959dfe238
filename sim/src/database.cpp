#include "korvane_sim/database.h"

#include <algorithm>
#include <optional>
#include <string>

#include "unit_type_row.h"

namespace korvane_sim {
namespace {

constexpr size_t kSizes[16] = {18, 8, 6, 5, 3, 3, 2, 4, 2, 5, 0, 0, 0, 0, 0, 0};
// The prefix of an index is kept only when its template is shorter than this.
constexpr size_t kLongestTemplate = 15;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// "0x" and hex digits whose number fits 32 bits, nothing else: the rows the
// driver reads, by the driver's rules for them (libs/unit_types). A sign, a
// second "0x", characters behind the digits or a number wider than 32 bits
// make the driver skip the row, and so does the simulator; blanks and tabs
// around the text are not part of it.
bool ParseUnitType(std::string_view text, uint32_t& value) {
  const std::optional<korvane_dbf::ParameterCode> code =
      korvane_dbf::DecodeUnitType(std::string(Trim(text)));
  if (!code) return false;
  value = code->Packed();
  return true;
}

}  // namespace

size_t DataTypeSize(uint8_t dataType) { return dataType < 16 ? kSizes[dataType] : 0; }

const Parameter* IndexLayout::Find(uint8_t subIndex) const {
  for (const auto& p : parameters) {
    if (p.subIndex == subIndex) return &p;
  }
  return nullptr;
}

const IndexLayout* Database::Find(uint8_t index) const {
  const auto it = indices_.find(index);
  return it == indices_.end() ? nullptr : &it->second;
}

const Parameter* Database::Find(uint8_t index, uint8_t subIndex) const {
  const IndexLayout* layout = Find(index);
  return layout ? layout->Find(subIndex) : nullptr;
}

Database Database::FromRows(const std::vector<DatabaseRow>& rows) {
  Database db;
  std::map<uint8_t, bool> hasPrefix;
  for (size_t row = 0; row < rows.size(); ++row) {
    uint32_t v = 0;
    if (!ParseUnitType(rows[row].unitType, v)) {
      db.warnings_.push_back("row " + std::to_string(row + 1) + ": UNIT_TYPE '" +
                             rows[row].unitType + "' is not 0x and 1-8 hex digits; row skipped");
      continue;
    }
    Parameter p;
    p.index = static_cast<uint8_t>(v >> 16);
    p.subIndex = static_cast<uint8_t>(v >> 8);
    p.dataType = static_cast<uint8_t>((v >> 4) & 0x0F);
    p.textFormat = static_cast<uint8_t>(v & 0x0F);
    p.size = DataTypeSize(p.dataType);
    IndexLayout& layout = db.indices_[p.index];
    layout.index = p.index;
    if (p.subIndex == 0 && !hasPrefix[p.index]) {
      // A template too long for a prefix gives none; a later row may still.
      const std::string& t = rows[row].templateText;
      if (t.size() <= kLongestTemplate) {
        layout.prefix = t.substr(0, t.find('%'));
        hasPrefix[p.index] = true;
      }
    }
    // Keeps rows of equal sub-index in file order.
    const auto at = std::upper_bound(
        layout.parameters.begin(), layout.parameters.end(), p,
        [](const Parameter& a, const Parameter& b) { return a.subIndex < b.subIndex; });
    layout.parameters.insert(at, p);
  }
  for (auto& [index, layout] : db.indices_) {
    size_t offset = 0;
    for (size_t i = 0; i < layout.parameters.size(); ++i) {
      Parameter& p = layout.parameters[i];
      p.offset = offset;
      offset += p.size;
      if (p.subIndex != i) {
        db.warnings_.push_back("index " + std::to_string(index) + ": sub-index " +
                               std::to_string(p.subIndex) + " stands at position " +
                               std::to_string(i) + " (sub-indices should run 0, 1, 2 ...)");
      }
    }
    layout.blockSize = offset;
    if (offset > 255) {
      db.warnings_.push_back("index " + std::to_string(index) + ": block of " +
                             std::to_string(offset) + " bytes exceeds 255");
    }
  }
  return db;
}

}  // namespace korvane_sim
