#include "points/points.h"

#include <cctype>

namespace poll {
namespace {

// Reads a decimal number of at most three digits from text[pos], in range.
bool ReadNumber(const std::string& text, size_t* pos, unsigned maximum, unsigned* value) {
  size_t start = *pos;
  unsigned v = 0;
  while (*pos < text.size() && std::isdigit(static_cast<unsigned char>(text[*pos]))) {
    v = v * 10 + static_cast<unsigned>(text[*pos] - '0');
    ++*pos;
    if (*pos - start > 3) return false;
  }
  if (*pos == start || v > maximum) return false;
  *value = v;
  return true;
}

// "G.S" from pos to the end; group counted from 1 (one-based) or from 0.
bool ReadGroupSub(const std::string& text, size_t pos, bool oneBased, Point* point) {
  unsigned group = 0, sub = 0;
  if (!ReadNumber(text, &pos, oneBased ? 256 : 255, &group)) return false;
  if (oneBased && group == 0) return false;
  if (pos >= text.size() || text[pos] != '.') return false;
  ++pos;
  if (!ReadNumber(text, &pos, 255, &sub) || pos != text.size()) return false;
  point->group = static_cast<uint8_t>(oneBased ? group - 1 : group);
  point->subIndex = static_cast<uint8_t>(sub);
  return true;
}

}  // namespace

std::optional<Point> ParsePoint(const std::string& text, const UnitTypes* types,
                                std::string* error) {
  Point point;
  if (text.empty()) {
    *error = "empty point text";
    return std::nullopt;
  }
  if (text[0] == '[') {
    size_t pos = 1;
    unsigned index = 0;
    if (!ReadNumber(text, &pos, 255, &index) || pos >= text.size() || text[pos] != ']' ||
        !ReadGroupSub(text, pos + 1, true, &point)) {
      *error = "bad point '" + text +
               "': the bracket form is [INDEX]GROUP.SUB, index 0-255, group counted from 1 "
               "(1-256), sub-index 0-255";
      return std::nullopt;
    }
    point.index = static_cast<uint8_t>(index);
    return point;
  }
  size_t slash = text.find('/');
  if (slash != std::string::npos) {
    size_t pos = 0;
    unsigned index = 0;
    if (!ReadNumber(text, &pos, 255, &index) || pos != slash ||
        !ReadGroupSub(text, slash + 1, false, &point)) {
      *error = "bad point '" + text +
               "': the number form is INDEX/GROUP.SUB, index 0-255, group counted from 0 "
               "(0-255), sub-index 0-255";
      return std::nullopt;
    }
    point.index = static_cast<uint8_t>(index);
    return point;
  }
  if (types) {
    for (const auto& [index, prefix] : types->PrefixCandidates(text)) {
      if (ReadGroupSub(text, prefix.size(), true, &point)) {
        point.index = index;
        return point;
      }
    }
  }
  size_t digits = 0;
  while (digits < text.size() && !std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
  std::string prefix = text.substr(0, digits);
  if (!types) {
    *error = "bad point '" + text +
             "': a prefix form needs the unit-type database (--db); without it write "
             "[INDEX]GROUP.SUB or INDEX/GROUP.SUB";
  } else if (types->PrefixCandidates(text).empty()) {
    *error = "bad point '" + text + "': no index has the prefix '" + prefix +
             "' in the unit-type database";
  } else {
    *error = "bad point '" + text +
             "': the prefix form is PREFIXGROUP.SUB, group counted from 1 (1-256), "
             "sub-index 0-255";
  }
  return std::nullopt;
}

std::string FormatPoint(const Point& point, const UnitTypes* types) {
  std::optional<std::string> prefix = types ? types->PrefixOf(point.index) : std::nullopt;
  std::string groupSub = std::to_string(point.group + 1) + "." + std::to_string(point.subIndex);
  if (prefix) {
    // Two indexes can share a prefix (an empty template gives the empty one),
    // and then the prefix form names the other index: such a point is written
    // in the bracket form, which always reads back as itself.
    std::string text = *prefix + groupSub;
    std::string error;
    const std::optional<Point> again = ParsePoint(text, types, &error);
    if (again && *again == point) return text;
  }
  std::string group = std::to_string(point.group + 1);
  if (group.size() < 2) group = "0" + group;
  return "[" + std::to_string(point.index) + "]" + group + "." + std::to_string(point.subIndex);
}

std::optional<uint8_t> ParseFlags(const std::string& letters, std::string* error) {
  uint8_t flags = 0;
  for (char c : letters) {
    switch (c) {
      case 'b':
        flags |= kFlagWholeBlock;
        break;
      case 's':
        flags |= kFlagScanList;
        break;
      case 'r':
        flags |= kFlagPeriodicRefresh;
        break;
      default:
        *error = std::string("bad point flag '") + c +
                 "': the flags are b (whole block), s (scan list), r (periodic refresh)";
        return std::nullopt;
    }
  }
  return flags;
}

std::string FormatFlags(uint8_t flags) {
  std::string s;
  if (flags & kFlagWholeBlock) s += 'b';
  if (flags & kFlagScanList) s += 's';
  if (flags & kFlagPeriodicRefresh) s += 'r';
  return s;
}

}  // namespace poll
