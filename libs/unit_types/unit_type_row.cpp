#include "unit_type_row.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>

namespace korvane_dbf {

uint32_t ParameterCode::Packed() const {
  return (static_cast<uint32_t>(index) << 16) | (static_cast<uint32_t>(subIndex) << 8) |
         (static_cast<uint32_t>(dataType & 0x0F) << 4) | (textFormat & 0x0F);
}

std::optional<ParameterCode> DecodeUnitType(const std::string& text) {
  // "0x" and hexadecimal digits whose number fits 32 bits, with blanks before
  // and after (a character field's padding); leading zeros count for
  // nothing. A sign, a second "0x", a blank or anything else among the
  // digits, or a number wider than 32 bits is not read.
  const size_t begin = text.find_first_not_of(' ');
  if (begin == std::string::npos) return std::nullopt;
  const std::string t = text.substr(begin, text.find_last_not_of(' ') - begin + 1);
  if (t.size() < 3 || t[0] != '0' || t[1] != 'x') return std::nullopt;
  uint32_t v = 0;
  int significant = 0;
  for (size_t i = 2; i < t.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(t[i]);
    if (!std::isxdigit(c)) return std::nullopt;
    const int digit = std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10;
    if (v == 0 && digit == 0) continue;
    if (++significant > 8) return std::nullopt;
    v = (v << 4) | static_cast<uint32_t>(digit);
  }
  ParameterCode code;
  code.index = static_cast<uint8_t>(v >> 16);
  code.subIndex = static_cast<uint8_t>(v >> 8);
  code.dataType = static_cast<uint8_t>((v >> 4) & 0x0F);
  code.textFormat = static_cast<uint8_t>(v & 0x0F);
  return code;
}

std::string EncodeUnitType(const ParameterCode& code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%06X", static_cast<unsigned>(code.Packed()));
  return text;
}

int DataTypeSize(int dataType) {
  static constexpr int kSizes[16] = {18, 8, 6, 5, 3, 3, 2, 4, 2, 5, 0, 0, 0, 0, 0, 0};
  return dataType >= 0 && dataType < 16 ? kSizes[dataType] : 0;
}

std::optional<std::string> PrefixOf(const std::string& addressTemplate) {
  if (addressTemplate.size() > static_cast<size_t>(kMaxTemplateText)) return std::nullopt;
  return addressTemplate.substr(0, addressTemplate.find('%'));
}

std::vector<PlacedRow> LayOutRows(const std::vector<std::string>& unitTypes) {
  std::vector<PlacedRow> placed;
  for (size_t i = 0; i < unitTypes.size(); ++i) {
    if (auto code = DecodeUnitType(unitTypes[i])) placed.push_back({i, *code, 0, 0});
  }
  std::stable_sort(placed.begin(), placed.end(), [](const PlacedRow& a, const PlacedRow& b) {
    return a.code.index * 256 + a.code.subIndex < b.code.index * 256 + b.code.subIndex;
  });
  // A parameter is found by its position from the first row of its index, so
  // once one row is cut, every later row of the index goes with it.
  std::vector<PlacedRow> kept;
  std::set<int> cut;
  int block = 0;
  int current = -1;
  for (PlacedRow p : placed) {
    if (p.code.index != current) {
      current = p.code.index;
      block = 0;
    }
    p.size = DataTypeSize(p.code.dataType);
    if (cut.count(current) != 0 || block + p.size > kMaxBlockEnd) {
      cut.insert(current);
      continue;
    }
    p.offset = block;
    block += p.size;
    kept.push_back(p);
  }
  return kept;
}

}  // namespace korvane_dbf
