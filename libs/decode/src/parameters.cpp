#include "korvane_decode/parameters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "unit_type_row.h"

namespace korvane_decode {
namespace {

// The value field's encodings (bits 2-4 of the attribute byte).
constexpr uint8_t kFixedPoint = 0;
constexpr uint8_t kInteger = 1;
constexpr uint8_t kMinutes = 5;
constexpr uint16_t kNoTime = 0xFFFF;

const std::vector<Parameter> kNoParameters;

uint16_t Word(std::span<const uint8_t> r, size_t at) {
  return static_cast<uint16_t>(r[at] | (r[at + 1] << 8));
}

// The driver's fixed point: 5 fraction bits, shown in hundredths of the steps
// 0, 3, 6, 9, 13, ... (3.13 per step, rounded).
std::string FixedPoint(int16_t raw) {
  const int whole = raw >> 5;
  const int hundredths = static_cast<int>(std::lround((raw & 0x1F) * static_cast<double>(3.13f)));
  const float value = static_cast<float>(whole) + static_cast<float>(hundredths / 100.0);
  char t[32];
  std::snprintf(t, sizeof t, "%.2f", static_cast<double>(value));
  return t;
}

std::string ValueField(uint8_t attribute, uint16_t field) {
  const uint8_t encoding = (attribute >> 2) & 0x07;
  char t[32];
  switch (encoding) {
    case kFixedPoint:
      return FixedPoint(static_cast<int16_t>(field));
    case kInteger:
      return std::to_string(field);
    case kMinutes:
      if (field == kNoTime) return "--:--";
      std::snprintf(t, sizeof t, "%02u:%02u", field / 60u, field % 60u);
      return t;
    default:
      std::snprintf(t, sizeof t, "encoding %u, 0x%04X", encoding, field);
      return t;
  }
}

std::string Quoted(std::span<const uint8_t> r) {
  std::string s = "\"";
  for (uint8_t c : r) {
    if (c == 0) break;
    if (c == '"' || c == '\\') s += '\\';
    if (c < 0x20 || c > 0x7E) {
      char t[8];
      std::snprintf(t, sizeof t, "\\x%02X", c);
      s += t;
    } else {
      s += static_cast<char>(c);
    }
  }
  return s + "\"";
}

}  // namespace

std::string IsoTime(int64_t seconds) {
  // Days to the civil date in the proleptic Gregorian calendar, without the
  // C library, whose UTC breakdown differs between systems.
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t mp = (5 * dayOfYear + 2) / 153;
  const int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  char text[128];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ",
                static_cast<long long>(year), static_cast<long long>(month),
                static_cast<long long>(day), static_cast<long long>(rest / 3600),
                static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
  return text;
}

size_t DataTypeSize(uint8_t dataType) {
  static constexpr size_t kSizes[16] = {18, 8, 6, 5, 3, 3, 2, 4, 2, 5, 0, 0, 0, 0, 0, 0};
  return kSizes[dataType & 0x0F];
}

ParameterTable ParameterTable::FromRows(const std::vector<Row>& rows) {
  // The driver's rules, as korvane-dbf states them: the rows it reads, their
  // order and their place in the block, and which prefix each index gets.
  ParameterTable table;
  std::vector<std::string> texts;
  texts.reserve(rows.size());
  for (const Row& row : rows) texts.push_back(row.unitType);
  for (const korvane_dbf::PlacedRow& placed : korvane_dbf::LayOutRows(texts)) {
    Parameter p;
    p.index = placed.code.index;
    p.subIndex = placed.code.subIndex;
    p.dataType = placed.code.dataType;
    p.textFormat = placed.code.textFormat;
    p.offset = static_cast<size_t>(placed.offset);
    p.size = static_cast<size_t>(placed.size);
    table.blocks_[p.index].push_back(p);
  }
  // A prefix comes from the read rows of sub-index 0 in file order, those
  // left out of a block included: the driver takes it as it reads the row.
  for (const Row& row : rows) {
    const auto code = korvane_dbf::DecodeUnitType(row.unitType);
    if (!code || code->subIndex != 0) continue;
    if (auto prefix = korvane_dbf::PrefixOf(row.templateText)) {
      table.prefixes_.emplace(code->index, *prefix);
    }
  }
  return table;
}

const Parameter* ParameterTable::Find(uint8_t index, uint8_t subIndex) const {
  const std::vector<Parameter>& block = Block(index);
  return subIndex < block.size() ? &block[subIndex] : nullptr;
}

const std::vector<Parameter>& ParameterTable::Block(uint8_t index) const {
  const auto it = blocks_.find(index);
  return it == blocks_.end() ? kNoParameters : it->second;
}

size_t ParameterTable::BlockSize(uint8_t index) const {
  const std::vector<Parameter>& block = Block(index);
  return block.empty() ? 0 : block.back().offset + block.back().size;
}

std::optional<std::string> ParameterTable::Prefix(uint8_t index) const {
  const auto it = prefixes_.find(index);
  if (it == prefixes_.end()) return std::nullopt;
  return it->second;
}

std::string PointText(PointId point, const ParameterTable* table) {
  char t[48];
  if (table) {
    if (const auto prefix = table->Prefix(point.index)) {
      std::snprintf(t, sizeof t, "%s%u.%u", prefix->c_str(), point.group + 1u, point.subIndex);
      return t;
    }
  }
  std::snprintf(t, sizeof t, "[%u]%02u.%u", point.index, point.group + 1u, point.subIndex);
  return t;
}

std::string RecordValue(const Parameter& p, std::span<const uint8_t> r) {
  if (r.size() < p.size || p.size == 0) return "hex " + Hex(r);
  switch (p.dataType) {
    case 0:
      return Quoted(r.first(16));
    case 1:
      return ValueField(r[0], Word(r, 4));
    case 2:
      return r[4] & 1 ? "on" : "off";
    case 3:
    case 5:
      return ValueField(r[0], Word(r, 1));
    case 4:
    case 6:
      return r[1] & 1 ? "on" : "off";
    case 9:
      return IsoTime(static_cast<int32_t>(Word(r, 0) | (uint32_t{Word(r, 2)} << 16)));
    default:
      return "hex " + Hex(r.first(p.size));
  }
}

}  // namespace korvane_decode
