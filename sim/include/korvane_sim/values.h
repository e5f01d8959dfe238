// Engineering values in raw records: what a unit holds for each data type and
// how a value given as text or number is put into those bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "korvane_sim/database.h"

namespace korvane_sim {

// Value encodings of the 16-bit value field, bits 2-4 of the attribute byte
// of data types 1, 3 and 5.
enum class Encoding : uint8_t { Fixed = 0, Integer = 1, Minutes = 5 };
std::optional<Encoding> EncodingFromName(std::string_view name);  // "fixed", "integer", "minutes"
uint8_t EncodingBits(uint8_t attribute);
uint8_t WithEncoding(uint8_t attribute, Encoding encoding);

// Fixed point with 5 fraction bits, rounded to the nearest step and clamped
// to the 16-bit range.
int16_t FixedFromNumber(double value);
double NumberFromFixed(int16_t raw);

inline constexpr uint16_t kNoTime = 65535;
// "hh:mm" (minutes 0..59, at most 24:00) or "--:--" for no time.
std::optional<uint16_t> ParseMinutes(std::string_view text);
std::string FormatMinutes(uint16_t minutes);

// "2024-05-01T12:30:00Z", "2024-05-01 12:30", "2024-05-01" (UTC), as signed
// seconds since 1970-01-01 00:00 UTC.
std::optional<int64_t> ParseIsoTime(std::string_view text);
std::string FormatIsoTime(int64_t seconds);

// Data type groups.
bool HasValueField(uint8_t dataType);  // 1, 3, 5
bool IsOnOff(uint8_t dataType);        // 2, 4, 6
inline constexpr uint8_t kTextType = 0;
inline constexpr uint8_t kTimeType = 9;

// Where the attribute byte and the 16-bit value field of data types 1, 3 and
// 5 lie, and the byte whose bit 0 is the state of 2, 4 and 6.
size_t ValueFieldOffset(uint8_t dataType);
size_t OnOffByte(uint8_t dataType);

// The value of a record as a number: the value field by its encoding, on/off
// as 0 or 1, a time as its seconds. Nullopt for texts and raw data types.
std::optional<double> NumericValue(const Parameter& p, std::span<const uint8_t> record);
// Puts a number into a record of a numeric kind (as NumericValue reads it);
// false for other data types.
bool SetNumeric(const Parameter& p, std::span<uint8_t> record, double value);

// Puts a value given as text into a record, by the parameter's data type:
//   1, 3, 5: a number ("21.5", by the record's encoding), or "hh:mm" / "--:--"
//            (which also switches the encoding to minutes);
//   2, 4, 6: on/off, true/false, 1/0;
//   0:       a text of at most 16 characters;
//   9:       an ISO date/time (UTC) or a count of seconds;
//   any:     "raw:" and hex bytes, laid over the record from its start.
// Returns an error text, empty on success.
std::string SetFromText(const Parameter& p, std::span<uint8_t> record, std::string_view text);

// The engineering form, for logs and the control channel.
std::string FormatValue(const Parameter& p, std::span<const uint8_t> record);

}  // namespace korvane_sim
