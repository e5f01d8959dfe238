#include "description.h"

#include <algorithm>
#include <istream>
#include <map>
#include <optional>
#include <set>

namespace korvane_dbf {
namespace {

constexpr size_t kMaxFieldText = 254;  // a dBASE character field

struct Token {
  std::string text;
  bool quoted = false;
};

// Splits a line into words and quoted texts, up to a '#' outside quotes.
bool Tokenize(const std::string& line, std::vector<Token>* tokens, std::string* error) {
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      Token token{"", true};
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char d = line[i++];
        if (d == '"') {
          closed = true;
          break;
        }
        if (d == '\\' && i < line.size()) d = line[i++];
        token.text += d;
      }
      if (!closed) {
        *error = "unterminated quoted text";
        return false;
      }
      tokens->push_back(token);
    } else {
      Token token;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' &&
             line[i] != '#') {
        token.text += line[i++];
      }
      tokens->push_back(token);
    }
  }
  return true;
}

std::optional<long> ParseNumber(const Token& token) {
  if (token.quoted || token.text.empty()) return std::nullopt;
  const std::string& t = token.text;
  int base = 10;
  size_t start = 0;
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    start = 2;
  }
  long value = 0;
  for (size_t i = start; i < t.size(); ++i) {
    int digit;
    char c = t[i];
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * base + digit;
    if (value > 0xFFFFFF) return std::nullopt;
  }
  return value;
}

struct Column {
  const char* name;
  long max;
};
constexpr Column kColumns[4] = {
    {"index", 255}, {"sub-index", 255}, {"data type", 15}, {"text format", 15}};

void Error(Description* d, int line, std::string message) {
  d->diagnostics.push_back({line, true, std::move(message)});
}
void Warning(Description* d, int line, std::string message) {
  d->diagnostics.push_back({line, false, std::move(message)});
}

bool CheckFieldText(Description* d, int line, const char* what, const std::string& text) {
  if (text.size() > kMaxFieldText) {
    Error(d, line,
          std::string(what) + " longer than " + std::to_string(kMaxFieldText) +
              " characters does not fit a database field");
    return false;
  }
  if (!text.empty() && (text.front() == ' ' || text.back() == ' ')) {
    Warning(d, line,
            std::string(what) + " \"" + text +
                "\" has leading or trailing blanks, which reading the file drops");
  }
  return true;
}

void ParseRow(Description* d, int line, const std::vector<Token>& tokens) {
  Row row;
  row.line = line;
  if (!tokens[0].quoted && tokens[0].text == "raw") {
    if (tokens.size() < 2 || tokens.size() > 3) {
      Error(d, line, "a raw row is: raw UNIT_TYPE [TEMPLATE]");
      return;
    }
    row.unitType = tokens[1].text;
    if (tokens.size() == 3) row.addressTemplate = tokens[2].text;
    if (!CheckFieldText(d, line, "UNIT_TYPE", row.unitType) ||
        !CheckFieldText(d, line, "template", row.addressTemplate)) {
      return;
    }
    if (!DecodeUnitType(row.unitType)) {
      Warning(d, line,
              "UNIT_TYPE \"" + row.unitType +
                  "\" is not 0x and a 32-bit hexadecimal number; the driver skips the row");
    }
    d->rows.push_back(row);
    return;
  }

  if (tokens.size() < 4 || tokens.size() > 5) {
    Error(d, line,
          "expected: index sub-index data-type text-format [template], found " +
              std::to_string(tokens.size()) + " column" + (tokens.size() == 1 ? "" : "s"));
    return;
  }
  long values[4];
  for (int i = 0; i < 4; ++i) {
    std::optional<long> v = ParseNumber(tokens[static_cast<size_t>(i)]);
    if (!v || *v > kColumns[i].max) {
      Error(d, line,
            std::string(kColumns[i].name) + " \"" + tokens[static_cast<size_t>(i)].text +
                "\" is not a number from 0 to " + std::to_string(kColumns[i].max));
      return;
    }
    values[i] = *v;
  }
  ParameterCode code;
  code.index = static_cast<uint8_t>(values[0]);
  code.subIndex = static_cast<uint8_t>(values[1]);
  code.dataType = static_cast<uint8_t>(values[2]);
  code.textFormat = static_cast<uint8_t>(values[3]);
  if (code.subIndex == 0 && tokens.size() != 5) {
    Error(d, line, "a sub-index 0 row carries the address template of its index (\"\" for none)");
    return;
  }
  if (code.subIndex != 0 && tokens.size() == 5) {
    Error(d, line,
          "only the sub-index 0 row carries an address template; the driver never reads it here");
    return;
  }
  row.unitType = EncodeUnitType(code);
  if (tokens.size() == 5) {
    row.addressTemplate = tokens[4].text;
    if (!CheckFieldText(d, line, "template", row.addressTemplate)) return;
    if (!PrefixOf(row.addressTemplate)) {
      Warning(d, line,
              "template \"" + row.addressTemplate + "\" has 16 or more characters: index " +
                  std::to_string(code.index) + " gets no prefix");
    }
  }
  d->rows.push_back(row);
}

// What the driver would make of the rows as a whole.
void CheckLayout(Description* d) {
  struct Entry {
    int subIndex;
    int order;  // in the description, for rows of equal sub-index
    int line;
    int size;
  };
  std::map<int, std::vector<Entry>> byIndex;
  std::map<int, int> blockSize;
  std::set<std::pair<int, int>> seen;
  for (const Row& row : d->rows) {
    std::optional<ParameterCode> code = DecodeUnitType(row.unitType);
    if (!code) continue;
    if (!seen.insert({code->index, code->subIndex}).second) {
      Warning(d, row.line,
              "index " + std::to_string(code->index) + " sub-index " +
                  std::to_string(code->subIndex) +
                  " is described twice; the second row takes the next position");
    }
    std::vector<Entry>& entries = byIndex[code->index];
    entries.push_back(
        {code->subIndex, static_cast<int>(entries.size()), row.line, DataTypeSize(code->dataType)});
    blockSize[code->index] += DataTypeSize(code->dataType);
  }
  for (auto& [index, subs] : byIndex) {
    std::sort(subs.begin(), subs.end(), [](const Entry& a, const Entry& b) {
      return a.subIndex != b.subIndex ? a.subIndex < b.subIndex : a.order < b.order;
    });
    for (size_t position = 0; position < subs.size(); ++position) {
      if (subs[position].subIndex != static_cast<int>(position)) {
        Warning(d, subs[position].line,
                "index " + std::to_string(index) + " has no sub-index " + std::to_string(position) +
                    "; the driver finds parameters by position, so sub-index " +
                    std::to_string(subs[position].subIndex) +
                    " is not found where it is asked for");
        break;
      }
    }
    int end = 0;
    for (const Entry& e : subs) {
      if (end + e.size > kMaxBlockEnd) {
        Warning(d, e.line,
                "index " + std::to_string(index) + " has a block of " +
                    std::to_string(blockSize[index]) + " bytes; the driver leaves out sub-index " +
                    std::to_string(e.subIndex) +
                    " and the rows after it, which would end past byte 255");
        break;
      }
      end += e.size;
    }
  }
  if (d->rows.size() > static_cast<size_t>(kDriverRowLimit)) {
    Warning(d, 0,
            std::to_string(d->rows.size()) + " rows: the driver loads at most " +
                std::to_string(kDriverRowLimit) + " and refuses a larger database");
  }
  if (d->rows.empty()) {
    Warning(d, 0, "no rows: the driver refuses a database without records");
  }
}

bool NeedsQuotes(const std::string& text) {
  if (text.empty()) return true;
  if (text == "raw") return true;
  return text.find_first_of(" \t\r#\"\\") != std::string::npos;
}

// Appends n in decimal and then blanks up to width characters, as printf's
// "%-Nd" does (the dump runs for every input of a fuzz target, where a
// formatted print costs much more than the digits).
void AppendNumber(std::string* out, int n, size_t width = 0) {
  const std::string digits = std::to_string(n);
  *out += digits;
  if (digits.size() < width) out->append(width - digits.size(), ' ');
}

// Appends text to out, quoted when it needs to be.
void AppendQuoted(std::string* out, const std::string& text) {
  if (!NeedsQuotes(text)) {
    *out += text;
    return;
  }
  *out += '"';
  size_t from = 0;
  for (size_t at = text.find_first_of("\"\\"); at != std::string::npos;
       at = text.find_first_of("\"\\", at + 1)) {
    out->append(text, from, at - from);
    *out += '\\';
    from = at;
  }
  out->append(text, from, std::string::npos);
  *out += '"';
}

}  // namespace

bool Description::HasErrors() const {
  return std::any_of(diagnostics.begin(), diagnostics.end(),
                     [](const Diagnostic& d) { return d.error; });
}

Description ParseDescription(std::istream& in) {
  Description d;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::vector<Token> tokens;
    std::string error;
    if (!Tokenize(line, &tokens, &error)) {
      Error(&d, number, error);
      continue;
    }
    if (!tokens.empty()) ParseRow(&d, number, tokens);
  }
  if (!d.HasErrors()) CheckLayout(&d);
  return d;
}

namespace {

// The layout the driver gives the rows (LayOutRows): offsets running within
// each index, the rows past byte 255 of a block left out.
struct Layout {
  std::vector<int> offsetOf;   // by row; -1: a row the driver leaves out
  std::map<int, int> blockOf;  // by index: the block's size
  std::map<int, int> countOf;  // by index: the rows placed in it
};

Layout LayOut(const std::vector<Row>& rows) {
  std::vector<std::string> texts;
  texts.reserve(rows.size());
  for (const Row& r : rows) texts.push_back(r.unitType);
  Layout layout;
  layout.offsetOf.assign(rows.size(), -1);
  for (const PlacedRow& p : LayOutRows(texts)) {
    layout.offsetOf[p.row] = p.offset;
    layout.blockOf[p.code.index] = p.offset + p.size;
    ++layout.countOf[p.code.index];
  }
  return layout;
}

// A row's fields: by their numbers where the unit type text is the one they
// encode, else the texts as the file holds them.
void AppendFields(std::string* out, const Row& row, const std::optional<ParameterCode>& code,
                  bool canonical) {
  if (canonical) {
    *out += "  ";
    AppendNumber(out, code->index, 5);
    *out += "  ";
    AppendNumber(out, code->subIndex, 3);
    *out += "  ";
    AppendNumber(out, code->dataType, 4);
    *out += "  ";
    AppendNumber(out, code->textFormat, 6);
    if (code->subIndex == 0) {
      *out += "  ";
      AppendQuoted(out, row.addressTemplate);
    }
    return;
  }
  *out += "  raw ";
  AppendQuoted(out, row.unitType);
  if (!row.addressTemplate.empty()) {
    *out += ' ';
    AppendQuoted(out, row.addressTemplate);
  }
}

// The comment after a row that the driver reads: where the row lies, and
// for a raw row the numbers its text stands for.
void AppendPlace(std::string* out, const ParameterCode& code, int offset, bool canonical) {
  if (offset >= 0) {
    *out += "  # offset ";
    AppendNumber(out, offset);
    *out += ", ";
    AppendNumber(out, DataTypeSize(code.dataType));
    *out += " bytes";
  } else {
    *out += "  # left out by the driver: past byte 255 of the block";
  }
  if (canonical) return;
  *out += "; index ";
  AppendNumber(out, code.index);
  *out += ", sub-index ";
  AppendNumber(out, code.subIndex);
  *out += ", type ";
  AppendNumber(out, code.dataType);
  *out += ", format ";
  AppendNumber(out, code.textFormat);
}

// One line for each index: its parameters, its block's size and its prefix.
void AppendBlocks(std::string* out, const Layout& layout,
                  const std::map<int, std::string>& prefixOf) {
  if (!layout.blockOf.empty()) *out += "#\n# index  parameters  block  prefix\n";
  for (const auto& [index, block] : layout.blockOf) {
    *out += "#   ";
    AppendNumber(out, index, 5);
    *out += "  ";
    AppendNumber(out, layout.countOf.at(index), 10);
    *out += "  ";
    AppendNumber(out, block, 5);
    *out += "  ";
    auto prefix = prefixOf.find(index);
    if (prefix == prefixOf.end()) {
      *out += "(none)";
    } else {
      *out += '"';
      *out += prefix->second;
      *out += '"';
    }
    *out += '\n';
  }
}

}  // namespace

std::string FormatDescription(const std::vector<Row>& rows, const std::string& source) {
  const Layout layout = LayOut(rows);
  // One text appended to, sized for a line of every row: a string stream
  // would cost as much to set up as a small table takes to describe.
  std::string out;
  out.reserve(160 + 96 * rows.size());
  out += "# Unit-type database ";
  out += source;
  out += ": ";
  out += std::to_string(rows.size());
  out += rows.size() == 1 ? " row" : " rows";
  out += ", in file order.\n";
  out += "# index  sub  type  format  template         (sub-index 0 rows only)\n";
  std::map<int, std::string> prefixOf;
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    std::optional<ParameterCode> code = DecodeUnitType(row.unitType);
    bool canonical = code && EncodeUnitType(*code) == row.unitType &&
                     (code->subIndex == 0 || row.addressTemplate.empty());
    AppendFields(&out, row, code, canonical);
    if (code) {
      AppendPlace(&out, *code, layout.offsetOf[i], canonical);
      if (code->subIndex == 0 && !prefixOf.count(code->index)) {
        if (auto prefix = PrefixOf(row.addressTemplate)) prefixOf[code->index] = *prefix;
      }
    } else {
      out += "  # not read by the driver";
    }
    out += '\n';
  }
  AppendBlocks(&out, layout, prefixOf);
  return out;
}

}  // namespace korvane_dbf
