// Value types of the host: how a read's data area is sized and read back, and
// how a value to write is laid into the request.
//   digital   value type 0, two bytes, 0 or 1
//   int       value type 1, a signed 16-bit integer
//   long      value type 2, a signed 32-bit integer
//   uint      value type 2, an unsigned 32-bit integer (a counter above 2^31)
//   real      value type 2, a single-precision number
//   text[:N]  value type 7, a text in a data area of N bytes (32 unless given)
//   number    value type 7, the parameter's value text, delivered as a number
//             when it holds one (fixed point "21.50", an integer "120") and
//             as the text otherwise (minutes "06:30", "--:--")
//   hex       value type 1 to the driver, which completes it for any data
//             type; shown is the raw record the unit's reply carried, in hex
//             (data types 7, 8 and 10-15 have no conversion); read only
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "points/unit_types.h"

namespace poll {

enum class ValueKind { Digital, Int, Long, Real, Text, Hex, Number, Uint };

struct ValueType {
  ValueKind kind = ValueKind::Int;
  uint16_t textSize = 32;  // data area of a text
  uint8_t HostCode() const;
  uint16_t DataSize() const;  // bytes of the data area of a read
  std::string Name() const;   // "real", "text:16"
  bool operator==(const ValueType&) const = default;
};

constexpr uint16_t kDefaultTextSize = 32;
constexpr uint16_t kMaxTextSize = 255;

std::optional<ValueType> ParseValueType(const std::string& text, std::string* error);

// The type to read a parameter with when none is given, from its data type
// and text format in the database.
ValueType DefaultValueType(const ParameterInfo* parameter);

// A value read: a number or a text.
using Value = std::variant<int64_t, double, std::string>;

// What a read delivered into its data area of the type's size.
Value DecodeValue(const ValueType& type, const std::vector<uint8_t>& data);
std::string ValueText(const Value& value);
// The minutes since midnight of a value text of minutes ("06:30" is 390);
// nothing for any other text ("--:--", "21.50").
std::optional<int64_t> MinutesOfDay(const std::string& text);

// A write's value bytes and the bitCount that tells the driver their length
// (bitCount / 8 + 1 bytes).
struct WriteData {
  std::vector<uint8_t> bytes;
  int16_t bitCount = 0;
};
std::optional<WriteData> EncodeValue(const ValueType& type, const std::string& text,
                                     std::string* error);

}  // namespace poll
