#include "points/values.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace poll {
namespace {

bool ParseInteger(const std::string& text, long long minimum, long long maximum, long long* out) {
  if (text.empty()) return false;
  // Decimal, or hexadecimal with 0x; a leading zero does not mean octal.
  size_t digits = text[0] == '-' || text[0] == '+' ? 1 : 0;
  bool hex = text.compare(digits, 2, "0x") == 0 || text.compare(digits, 2, "0X") == 0;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, hex ? 16 : 10);
  if (errno != 0 || *end != '\0' || v < minimum || v > maximum) return false;
  *out = v;
  return true;
}

void PutLittleEndian(std::vector<uint8_t>* bytes, uint32_t v, int count) {
  for (int i = 0; i < count; ++i) bytes->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t GetLittleEndian(const std::vector<uint8_t>& data, size_t count) {
  uint32_t v = 0;
  for (size_t i = 0; i < count && i < data.size(); ++i) v |= uint32_t{data[i]} << (8 * i);
  return v;
}

// A value text as the number it writes: "-3" an integer, "21.50" a decimal;
// anything else ("06:30", "--:--", "") stays text.
Value NumberOrText(const std::string& text) {
  size_t i = text.size() > 1 && text[0] == '-' ? 1 : 0;
  const size_t digitsStart = i;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
  const size_t whole = i - digitsStart;
  if (whole == 0 || whole > 9) return text;
  if (i == text.size()) return int64_t{std::strtoll(text.c_str(), nullptr, 10)};
  if (text[i] != '.') return text;
  const size_t fraction = ++i;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
  if (i == fraction || i != text.size()) return text;
  return std::strtod(text.c_str(), nullptr);
}

}  // namespace

uint8_t ValueType::HostCode() const {
  switch (kind) {
    case ValueKind::Digital:
      return 0;
    case ValueKind::Int:
    case ValueKind::Hex:
      return 1;
    case ValueKind::Long:
    case ValueKind::Uint:
    case ValueKind::Real:
      return 2;
    case ValueKind::Text:
    case ValueKind::Number:
      return 7;
  }
  return 1;
}

uint16_t ValueType::DataSize() const {
  switch (kind) {
    case ValueKind::Digital:
    case ValueKind::Int:
    case ValueKind::Hex:
      return 2;
    case ValueKind::Long:
    case ValueKind::Uint:
    case ValueKind::Real:
      return 4;
    case ValueKind::Text:
    case ValueKind::Number:
      return textSize;
  }
  return 2;
}

std::string ValueType::Name() const {
  switch (kind) {
    case ValueKind::Digital:
      return "digital";
    case ValueKind::Int:
      return "int";
    case ValueKind::Long:
      return "long";
    case ValueKind::Uint:
      return "uint";
    case ValueKind::Real:
      return "real";
    case ValueKind::Text:
      return textSize == kDefaultTextSize ? "text" : "text:" + std::to_string(textSize);
    case ValueKind::Hex:
      return "hex";
    case ValueKind::Number:
      return "number";
  }
  return "int";
}

std::optional<ValueType> ParseValueType(const std::string& text, std::string* error) {
  ValueType type;
  if (text == "digital") {
    type.kind = ValueKind::Digital;
  } else if (text == "int") {
    type.kind = ValueKind::Int;
  } else if (text == "long") {
    type.kind = ValueKind::Long;
  } else if (text == "uint") {
    type.kind = ValueKind::Uint;
  } else if (text == "real") {
    type.kind = ValueKind::Real;
  } else if (text == "hex") {
    type.kind = ValueKind::Hex;
  } else if (text == "number") {
    type.kind = ValueKind::Number;
  } else if (text == "text" || text.rfind("text:", 0) == 0) {
    type.kind = ValueKind::Text;
    if (text.size() > 4) {
      long long n = 0;
      if (!ParseInteger(text.substr(5), 1, kMaxTextSize, &n)) {
        *error = "bad value type '" + text + "': the text size N of text:N is 1-" +
                 std::to_string(kMaxTextSize) + " bytes";
        return std::nullopt;
      }
      type.textSize = static_cast<uint16_t>(n);
    }
  } else {
    *error = "bad value type '" + text +
             "': the types are digital, int, long, uint, real, text[:N], number, hex";
    return std::nullopt;
  }
  return type;
}

ValueType DefaultValueType(const ParameterInfo* parameter) {
  ValueType type;
  if (!parameter) return type;
  switch (parameter->dataType) {
    case 0:  // a text of up to 16 characters
    case 9:  // a time, shown as a date or a time of day by its text format
      type.kind = ValueKind::Text;
      break;
    case 2:
    case 4:
    case 6:
      type.kind = ValueKind::Digital;
      break;
    case 1:
    case 3:
    case 5:
      // The encoding (fixed point, integer or minutes) lives in the unit's
      // record; the value text shows each of them right, and a number stays
      // a number in JSON and CSV.
      type.kind = parameter->textFormat == 3 ? ValueKind::Number : ValueKind::Int;
      break;
    default:
      // 7, 8, 10-15: no conversion; the raw record is all there is to see.
      type.kind = ValueKind::Hex;
      break;
  }
  return type;
}

Value DecodeValue(const ValueType& type, const std::vector<uint8_t>& data) {
  switch (type.kind) {
    case ValueKind::Digital:
      return int64_t{GetLittleEndian(data, 2) != 0 ? 1 : 0};
    case ValueKind::Int:
      return int64_t{static_cast<int16_t>(GetLittleEndian(data, 2))};
    case ValueKind::Long:
      return int64_t{static_cast<int32_t>(GetLittleEndian(data, 4))};
    case ValueKind::Uint:
      return int64_t{GetLittleEndian(data, 4)};
    case ValueKind::Real: {
      uint32_t bits = GetLittleEndian(data, 4);
      float f;
      std::memcpy(&f, &bits, sizeof f);
      // The shortest decimal that reads back as the same single-precision
      // number: 20.41, not 20.40999984741211.
      char text[32];
      std::snprintf(text, sizeof text, "%.7g", static_cast<double>(f));
      double shortest = std::strtod(text, nullptr);
      for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(f));
        if (std::strtof(text, nullptr) == f) {
          shortest = std::strtod(text, nullptr);
          break;
        }
      }
      return shortest;
    }
    case ValueKind::Text:
    case ValueKind::Number: {
      size_t n = std::min<size_t>(data.size(), type.textSize);
      size_t end = 0;
      while (end < n && data[end] != 0) ++end;
      std::string text(data.begin(), data.begin() + static_cast<ptrdiff_t>(end));
      if (type.kind == ValueKind::Number) return NumberOrText(text);
      return text;
    }
    case ValueKind::Hex:
      // The session puts the record the bus carried in its place.
      break;
  }
  return int64_t{0};
}

std::string ValueText(const Value& value) {
  if (const auto* i = std::get_if<int64_t>(&value)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&value)) {
    // Single precision: seven significant digits say all it holds.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.7g", *d);
    return buffer;
  }
  return std::get<std::string>(value);
}

std::optional<int64_t> MinutesOfDay(const std::string& text) {
  if (text.size() != 5 || text[2] != ':') return std::nullopt;
  for (size_t i : {0u, 1u, 3u, 4u}) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
  }
  const int hours = (text[0] - '0') * 10 + (text[1] - '0');
  const int minutes = (text[3] - '0') * 10 + (text[4] - '0');
  if (hours > 24 || minutes > 59 || (hours == 24 && minutes != 0)) return std::nullopt;
  return int64_t{hours * 60 + minutes};
}

std::optional<WriteData> EncodeValue(const ValueType& type, const std::string& text,
                                     std::string* error) {
  WriteData out;
  auto bad = [&](const std::string& what) {
    *error = "bad value '" + text + "' for type " + type.Name() + ": " + what;
    return std::nullopt;
  };
  switch (type.kind) {
    case ValueKind::Digital: {
      int v = -1;
      if (text == "1" || text == "on" || text == "true") v = 1;
      if (text == "0" || text == "off" || text == "false") v = 0;
      if (v < 0) return bad("expected 0, 1, on, off, true or false");
      PutLittleEndian(&out.bytes, static_cast<uint32_t>(v), 2);
      out.bitCount = 15;
      return out;
    }
    case ValueKind::Int: {
      long long v = 0;
      if (!ParseInteger(text, -32768, 65535, &v)) return bad("expected an integer -32768..65535");
      PutLittleEndian(&out.bytes, static_cast<uint32_t>(v), 2);
      out.bitCount = 15;
      return out;
    }
    case ValueKind::Long: {
      long long v = 0;
      if (!ParseInteger(text, INT32_MIN, UINT32_MAX, &v)) return bad("expected a 32-bit integer");
      PutLittleEndian(&out.bytes, static_cast<uint32_t>(v), 4);
      out.bitCount = 31;
      return out;
    }
    case ValueKind::Uint: {
      long long v = 0;
      if (text.empty() || text[0] == '-' || !ParseInteger(text, 0, UINT32_MAX, &v)) {
        return bad("expected an integer 0..4294967295");
      }
      PutLittleEndian(&out.bytes, static_cast<uint32_t>(v), 4);
      out.bitCount = 31;
      return out;
    }
    case ValueKind::Real: {
      errno = 0;
      char* end = nullptr;
      float f = std::strtof(text.c_str(), &end);
      if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(f)) {
        return bad("expected a number");
      }
      uint32_t bits;
      std::memcpy(&bits, &f, sizeof bits);
      PutLittleEndian(&out.bytes, bits, 4);
      out.bitCount = 31;
      return out;
    }
    case ValueKind::Text:
    case ValueKind::Number: {
      // The terminator travels with the text: the driver reads dates, times
      // and numbers from it as C strings.
      if (text.size() + 1 > type.textSize) {
        return bad("longer than the data area of " + std::to_string(type.textSize) +
                   " bytes (use text:N)");
      }
      out.bytes.assign(text.begin(), text.end());
      out.bytes.push_back(0);
      out.bitCount = static_cast<int16_t>(out.bytes.size() * 8 - 1);
      return out;
    }
    case ValueKind::Hex:
      return bad("a hex point is read only: the driver converts no raw record for a write");
  }
  return bad("unknown type");
}

}  // namespace poll
