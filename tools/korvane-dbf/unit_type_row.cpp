#include "unit_type_row.h"

#include <cstdio>
#include <cstdlib>

namespace korvane_dbf {

uint32_t ParameterCode::Packed() const {
  return (static_cast<uint32_t>(index) << 16) | (static_cast<uint32_t>(subIndex) << 8) |
         (static_cast<uint32_t>(dataType & 0x0F) << 4) | (textFormat & 0x0F);
}

std::optional<ParameterCode> DecodeUnitType(const std::string& text) {
  if (text.size() < 3 || text[0] != '0' || text[1] != 'x') return std::nullopt;
  const char* digits = text.c_str() + 2;
  char* end = nullptr;
  unsigned long v = std::strtoul(digits, &end, 16);
  if (end == digits) return std::nullopt;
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

}  // namespace korvane_dbf
