/*
 * Reads a configuration file line by line and hands each name and value to the caller's handler
 * with the section in force. The section and the last name carry over from line to line, which is
 * what lets an indented line continue a value. An error does not stop the reading; only the number
 * of the first bad line is kept for the result.
 */
#include <cstdio>
#include <string>

#include "ini.h"

namespace {

bool Blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

std::string Trim(const std::string& s) {
  size_t begin = 0;
  size_t end = s.size();
  while (begin < end && Blank(s[begin])) ++begin;
  while (end > begin && Blank(s[end - 1])) --end;
  return s.substr(begin, end - begin);
}

// Cuts an inline comment: a ';' that follows a blank.
std::string WithoutComment(const std::string& s) {
  // Starts at 1 because the first character has no blank before it: "a;b ;c" becomes "a;b ", and
  // callers trim what is left.
  for (size_t i = 1; i < s.size(); ++i) {
    if (s[i] == ';' && Blank(s[i - 1])) return s.substr(0, i);
  }
  return s;
}

bool ReadLine(std::FILE* file, std::string* line) {
  line->clear();
  int c = 0;
  while ((c = std::fgetc(file)) != EOF) {
    if (c == '\n') return true;
    line->push_back(static_cast<char>(c));
  }
  // A last line without a newline still counts; false means the end was reached with nothing read.
  return !line->empty();
}

}  // namespace

extern "C" int ini_parse(const char* filename, ini_handler handler, void* user) {
  if (filename == nullptr || handler == nullptr) return -1;
  // Binary mode leaves the '\r' of Windows line ends in place; Trim takes it off as a blank.
  std::FILE* file = std::fopen(filename, "rb");
  if (file == nullptr) return -1;
  std::string section;
  std::string previousName;
  std::string raw;
  int lineNumber = 0;
  int firstError = 0;
  auto error = [&] {
    if (firstError == 0) firstError = lineNumber;
  };
  while (ReadLine(file, &raw)) {
    ++lineNumber;
    if (lineNumber == 1 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) raw.erase(0, 3);
    const bool indented = !raw.empty() && Blank(raw[0]);
    const std::string line = Trim(raw);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (indented && !previousName.empty()) {
      const std::string value = Trim(WithoutComment(line));
      if (handler(user, section.c_str(), previousName.c_str(), value.c_str()) == 0) error();
      continue;
    }
    if (line[0] == '[') {
      const std::string rest = WithoutComment(line);
      const size_t close = rest.find(']');
      if (close == std::string::npos) {
        error();
      } else {
        section = rest.substr(1, close - 1);
        // Otherwise an indented line after the header would continue a name from the section
        // before.
        previousName.clear();
      }
      continue;
    }
    const std::string content = WithoutComment(line);
    // The first of the two characters splits, so "path: a=b" gives the name "path" and the value
    // "a=b".
    const size_t split = content.find_first_of("=:");
    if (split == std::string::npos) {
      error();
      continue;
    }
    previousName = Trim(content.substr(0, split));
    const std::string value = Trim(content.substr(split + 1));
    if (handler(user, section.c_str(), previousName.c_str(), value.c_str()) == 0) error();
  }
  std::fclose(file);
  return firstError;
}
