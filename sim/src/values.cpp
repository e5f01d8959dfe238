/*
 * Converts between a point's raw record bytes and numbers or text. The parameter's data type picks
 * the layout, and for value fields the encoding bits in the record's own first byte pick the
 * meaning of the number. SetFromText parses text and stores most results through SetNumeric, while
 * NumericValue and FormatValue read the record back. Nothing is kept between calls: the functions
 * work on the caller's span and report input that does not fit by an empty optional, false or an
 * error text.
 */
#include "korvane_sim/values.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "korvane_sim/bytes.h"

namespace korvane_sim {
namespace {

// Low byte first; the caller must have checked that at + 1 lies inside the record.
uint16_t Get16(std::span<const uint8_t> r, size_t at) {
  return static_cast<uint16_t>(r[at] | (r[at + 1] << 8));
}
void Put16(std::span<uint8_t> r, size_t at, uint16_t v) {
  r[at] = static_cast<uint8_t>(v & 0xFF);
  r[at + 1] = static_cast<uint8_t>(v >> 8);
}

bool ParseDouble(std::string_view text, double& value) {
  const std::string s(text);
  if (s.empty()) return false;
  char* end = nullptr;
  value = std::strtod(s.c_str(), &end);
  // The whole text has to be consumed, so "12x" is refused, and so are "inf", "nan" and numbers
  // too large for a double.
  return end == s.c_str() + s.size() && std::isfinite(value);
}

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool ParseUnsigned(std::string_view s, unsigned& v) {
  // Nine digits at most keep the sum within 32 bits, so the loop needs no overflow check.
  if (s.empty() || s.size() > 9) return false;
  v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  return true;
}

}  // namespace

std::optional<Encoding> EncodingFromName(std::string_view name) {
  const std::string n = Lower(name);
  if (n == "fixed") return Encoding::Fixed;
  if (n == "integer") return Encoding::Integer;
  if (n == "minutes") return Encoding::Minutes;
  return std::nullopt;
}

uint8_t EncodingBits(uint8_t attribute) { return (attribute >> 2) & 0x07; }

uint8_t WithEncoding(uint8_t attribute, Encoding encoding) {
  // Only bits 2 to 4 are replaced; the other attribute bits survive a change of encoding.
  return static_cast<uint8_t>((attribute & ~0x1C) | (static_cast<uint8_t>(encoding) << 2));
}

// Stored in steps of 1/32: 21.3 * 32 = 681.6 rounds to 682, which reads back as 21.3125. Values
// beyond -1024 or 1023.96875 stop at that limit.
int16_t FixedFromNumber(double value) {
  const double scaled = std::round(value * 32.0);
  return static_cast<int16_t>(std::clamp(scaled, -32768.0, 32767.0));
}

double NumberFromFixed(int16_t raw) { return raw / 32.0; }

std::optional<uint16_t> ParseMinutes(std::string_view text) {
  if (text == "--:--") return kNoTime;
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  unsigned h = 0;
  unsigned m = 0;
  if (!ParseUnsigned(text.substr(0, colon), h) || !ParseUnsigned(text.substr(colon + 1), m)) {
    return std::nullopt;
  }
  // 24:00 passes as 1440, the end of the day, while 24:01 is refused.
  if (m > 59 || h * 60 + m > 1440) return std::nullopt;
  return static_cast<uint16_t>(h * 60 + m);
}

std::string FormatMinutes(uint16_t minutes) {
  if (minutes == kNoTime) return "--:--";
  char text[16];
  std::snprintf(text, sizeof text, "%02u:%02u", minutes / 60u, minutes % 60u);
  return text;
}

// Takes a date alone, or a date with hh:mm or hh:mm:ss after a T or a space, and returns seconds
// since 1970. A final Z may be left out, as the time is read as UTC either way. "1970-01-02 01:00"
// gives 86400 + 3600 = 90000.
std::optional<int64_t> ParseIsoTime(std::string_view text) {
  if (!text.empty() && (text.back() == 'Z' || text.back() == 'z')) text.remove_suffix(1);
  unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  // The length has to be tested first, since the dashes are looked up at fixed positions.
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  if (!ParseUnsigned(text.substr(0, 4), y) || !ParseUnsigned(text.substr(5, 2), mo) ||
      !ParseUnsigned(text.substr(8, 2), d)) {
    return std::nullopt;
  }
  text.remove_prefix(10);
  if (!text.empty()) {
    if ((text[0] != 'T' && text[0] != 't' && text[0] != ' ') || text.size() < 6 || text[3] != ':') {
      return std::nullopt;
    }
    if (!ParseUnsigned(text.substr(1, 2), h) || !ParseUnsigned(text.substr(4, 2), mi)) {
      return std::nullopt;
    }
    text.remove_prefix(6);
    if (!text.empty()) {
      if (text.size() != 3 || text[0] != ':' || !ParseUnsigned(text.substr(1, 2), s)) {
        return std::nullopt;
      }
    }
  }
  using namespace std::chrono;
  const year_month_day date{year{static_cast<int>(y)}, month{mo}, day{d}};
  // ok() refuses days the calendar lacks, such as 30 February. Unlike ParseMinutes, hour 24 is not
  // taken here.
  if (!date.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
  const auto days = sys_days{date}.time_since_epoch().count();
  return static_cast<int64_t>(days) * 86400 + h * 3600 + mi * 60 + s;
}

std::string FormatIsoTime(int64_t seconds) {
  using namespace std::chrono;
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  // Division truncates toward zero, so times before 1970 need a step back to the previous day: -1
  // gives day 0 and rest -1, corrected to day -1 and 86399, which is 1969-12-31T23:59:59Z.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  const year_month_day date{sys_days{std::chrono::days{days}}};
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02u:%02u:%02uZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<unsigned>(rest / 3600), static_cast<unsigned>(rest / 60 % 60),
                static_cast<unsigned>(rest % 60));
  return text;
}

bool HasValueField(uint8_t t) { return t == 1 || t == 3 || t == 5; }
bool IsOnOff(uint8_t t) { return t == 2 || t == 4 || t == 6; }
// Types 1 and 2 keep their value from byte 4, the others from byte 1. Unrelated types also get 1,
// so callers test HasValueField or IsOnOff first.
size_t ValueFieldOffset(uint8_t t) { return t == 1 ? 4 : 1; }
size_t OnOffByte(uint8_t t) { return t == 2 ? 4 : 1; }

std::optional<double> NumericValue(const Parameter& p, std::span<const uint8_t> r) {
  // Only p.size is checked, so the fixed offsets below rely on the parameter's size covering its
  // data type.
  if (r.size() < p.size || p.size == 0) return std::nullopt;
  if (HasValueField(p.dataType)) {
    const uint16_t field = Get16(r, ValueFieldOffset(p.dataType));
    switch (EncodingBits(r[0])) {
      case static_cast<uint8_t>(Encoding::Fixed):
        return NumberFromFixed(static_cast<int16_t>(field));
      case static_cast<uint8_t>(Encoding::Integer):
      case static_cast<uint8_t>(Encoding::Minutes):
        return field;
      default:
        return std::nullopt;
    }
  }
  if (IsOnOff(p.dataType)) return (r[OnOffByte(p.dataType)] & 1) ? 1.0 : 0.0;
  if (p.dataType == kTimeType) {
    // The top byte is widened to unsigned before the shift, because 0x80 and above would otherwise
    // reach the sign bit of an int. The cast below then restores negative times: FF FF FF FF reads
    // as -1.
    const uint32_t u = r[0] | (r[1] << 8) | (r[2] << 16) | (static_cast<uint32_t>(r[3]) << 24);
    return static_cast<int32_t>(u);
  }
  return std::nullopt;
}

// Stores in whatever encoding the record already has and never changes it; an encoding without a
// case here leaves the record untouched and returns false.
bool SetNumeric(const Parameter& p, std::span<uint8_t> r, double value) {
  if (r.size() < p.size || p.size == 0) return false;
  if (HasValueField(p.dataType)) {
    const size_t at = ValueFieldOffset(p.dataType);
    switch (EncodingBits(r[0])) {
      case static_cast<uint8_t>(Encoding::Fixed):
        Put16(r, at, static_cast<uint16_t>(FixedFromNumber(value)));
        return true;
      case static_cast<uint8_t>(Encoding::Integer):
      case static_cast<uint8_t>(Encoding::Minutes):
        // Clamping comes before the cast because converting an out-of-range double to an integer
        // is undefined; -3 is stored as 0 and 70000 as 65535.
        Put16(r, at, static_cast<uint16_t>(std::clamp(std::round(value), 0.0, 65535.0)));
        return true;
      default:
        return false;
    }
  }
  if (IsOnOff(p.dataType)) {
    uint8_t& b = r[OnOffByte(p.dataType)];
    // Only bit 0 carries the state, so the other bits of the byte are kept.
    b = static_cast<uint8_t>(value != 0 ? (b | 1) : (b & ~1));
    return true;
  }
  if (p.dataType == kTimeType) {
    const double limited = std::clamp(std::round(value), -2147483648.0, 2147483647.0);
    const uint32_t u = static_cast<uint32_t>(static_cast<int32_t>(limited));
    for (int i = 0; i < 4; ++i) r[i] = static_cast<uint8_t>(u >> (8 * i));
    // The time fills the first four bytes; the fifth is zeroed at each write and NumericValue does
    // not look at it.
    r[4] = 0;
    return true;
  }
  return false;
}

// Returns an empty string on success and otherwise the reason for the refusal. The raw: form is
// tried before the data type is looked at, so it works for every type.
std::string SetFromText(const Parameter& p, std::span<uint8_t> r, std::string_view text) {
  if (r.size() < p.size) return "record shorter than its data type";
  if (text.substr(0, 4) == "raw:") {
    const auto bytes = ParseHex(text.substr(4));
    if (!bytes) return "raw bytes are not hex pairs";
    if (bytes->size() > r.size()) {
      return "raw value of " + std::to_string(bytes->size()) + " bytes for a record of " +
             std::to_string(r.size());
    }
    // Fewer bytes than the record holds replace only its beginning; the rest keeps its old
    // content.
    std::copy(bytes->begin(), bytes->end(), r.begin());
    return {};
  }
  if (HasValueField(p.dataType)) {
    // Tried before the plain number, as hh:mm also switches the record to Minutes. A number keeps
    // the encoding it finds, so after "06:30" has stored 390, a later "21.5" is stored as 22
    // minutes.
    if (const auto minutes = ParseMinutes(text)) {
      r[0] = WithEncoding(r[0], Encoding::Minutes);
      Put16(r, ValueFieldOffset(p.dataType), *minutes);
      return {};
    }
    double v = 0;
    if (!ParseDouble(text, v)) return "'" + std::string(text) + "' is not a number or hh:mm";
    if (!SetNumeric(p, r, v)) return "the record's value encoding takes no number";
    return {};
  }
  if (IsOnOff(p.dataType)) {
    const std::string t = Lower(text);
    if (t == "on" || t == "true" || t == "1") {
      SetNumeric(p, r, 1);
    } else if (t == "off" || t == "false" || t == "0") {
      SetNumeric(p, r, 0);
    } else {
      return "'" + std::string(text) + "' is not on or off";
    }
    return {};
  }
  if (p.dataType == kTextType) {
    if (text.size() > 16) return "a text holds at most 16 characters";
    // Clearing first keeps the tail of a longer old text from showing. A text of exactly 16
    // characters has no terminating zero, which is why FormatValue also stops at 16.
    std::fill(r.begin(), r.begin() + 16, 0);
    std::copy(text.begin(), text.end(), r.begin());
    return {};
  }
  if (p.dataType == kTimeType) {
    if (const auto t = ParseIsoTime(text)) {
      SetNumeric(p, r, static_cast<double>(*t));
      return {};
    }
    double v = 0;
    // A whole number is taken as seconds since 1970. Both forms end in SetNumeric's 32-bit limit,
    // so 2100-01-01 is stored as 2038-01-19T03:14:07Z.
    if (ParseDouble(text, v) && v == std::floor(v)) {
      SetNumeric(p, r, v);
      return {};
    }
    return "'" + std::string(text) + "' is not a date/time";
  }
  return "data type " + std::to_string(p.dataType) + " takes only raw: bytes";
}

std::string FormatValue(const Parameter& p, std::span<const uint8_t> r) {
  if (r.size() < p.size) return "?";
  // Cut to the parameter's size so that a raw: text shows no bytes beyond the record.
  const std::span<const uint8_t> record = r.first(p.size);
  char text[64];
  if (HasValueField(p.dataType)) {
    const uint16_t field = Get16(r, ValueFieldOffset(p.dataType));
    switch (EncodingBits(r[0])) {
      case static_cast<uint8_t>(Encoding::Fixed):
        // Two decimals are enough to find the same step again: 21.3125 prints as 21.31, and 21.31
        // * 32 = 681.92 rounds back to 682.
        std::snprintf(text, sizeof text, "%.2f", NumberFromFixed(static_cast<int16_t>(field)));
        return text;
      case static_cast<uint8_t>(Encoding::Integer):
        return std::to_string(field);
      case static_cast<uint8_t>(Encoding::Minutes):
        return FormatMinutes(field);
      default:
        return "raw:" + ToHex(record);
    }
  }
  if (IsOnOff(p.dataType)) return (r[OnOffByte(p.dataType)] & 1) ? "on" : "off";
  if (p.dataType == kTextType) {
    std::string s;
    for (size_t i = 0; i < 16 && r[i] != 0; ++i) s += static_cast<char>(r[i]);
    return "\"" + s + "\"";
  }
  if (p.dataType == kTimeType) return FormatIsoTime(static_cast<int64_t>(*NumericValue(p, r)));
  return "raw:" + ToHex(record);
}

}  // namespace korvane_sim
