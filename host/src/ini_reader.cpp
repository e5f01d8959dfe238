#include "ini_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "hostcomm/host.h"
#include "korvane_input_file/input_file.h"
#include "memory_files.h"

namespace hostcomm {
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
  for (size_t i = 1; i < s.size(); ++i) {
    if (s[i] == ';' && Blank(s[i - 1])) return s.substr(0, i);
  }
  return s;
}

enum class LineRead { Line, TooLong, End };

// The characters of the file, one at a time: from the file system, or from
// the bytes the host serves at its path.
class Characters {
 public:
  explicit Characters(std::FILE* file) : file_(file) {}
  explicit Characters(const Bytes& bytes) : bytes_(&bytes) {}
  int next() {
    if (bytes_ == nullptr) return std::fgetc(file_);
    return at_ < bytes_->size() ? (*bytes_)[at_++] : EOF;
  }

 private:
  std::FILE* file_ = nullptr;
  const Bytes* bytes_ = nullptr;
  size_t at_ = 0;
};

// One line without its end ("\n" or "\r\n"). Of a line longer than
// kProfileLineMax only that much is kept: the rest is read past, not stored.
LineRead ReadLine(Characters* in, std::string* line) {
  line->clear();
  bool dropped = false;
  bool any = false;
  int c = 0;
  while ((c = in->next()) != EOF) {
    any = true;
    if (c == '\n') break;
    if (line->size() <= kProfileLineMax) {
      line->push_back(static_cast<char>(c));
    } else {
      dropped = true;
    }
  }
  if (!any) return LineRead::End;
  if (!dropped && !line->empty() && line->back() == '\r') line->pop_back();
  return dropped || line->size() > kProfileLineMax ? LineRead::TooLong : LineRead::Line;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

bool ReadLines(const std::string& path, Characters* in, const IniHandler& handler,
               std::string* error) {
  std::string section;
  std::string previousName;
  std::string raw;
  int lineNumber = 0;
  const auto fail = [&](const std::string& why) {
    *error = path + ":" + std::to_string(lineNumber) + ": " + why;
    return false;
  };
  for (;;) {
    const LineRead got = ReadLine(in, &raw);
    if (got == LineRead::End) return true;
    ++lineNumber;
    if (got == LineRead::TooLong) {
      return fail("line longer than " + std::to_string(kProfileLineMax) + " characters");
    }
    if (lineNumber == 1 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) raw.erase(0, 3);
    const bool indented = !raw.empty() && Blank(raw[0]);
    const std::string line = Trim(raw);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (indented && !previousName.empty()) {
      handler(section, previousName, Trim(WithoutComment(line)));
      continue;
    }
    if (line[0] == '[') {
      const std::string rest = WithoutComment(line);
      const size_t close = rest.find(']');
      if (close == std::string::npos) return fail("not a valid line");
      section = rest.substr(1, close - 1);
      previousName.clear();
      continue;
    }
    const std::string content = WithoutComment(line);
    const size_t split = content.find_first_of("=:");
    if (split == std::string::npos) return fail("not a valid line");
    previousName = Trim(content.substr(0, split));
    handler(section, previousName, Trim(content.substr(split + 1)));
  }
}

}  // namespace

bool ReadIniFile(const std::string& path, const IniHandler& handler, std::string* error) {
  if (const Bytes* served = MemoryFile(path)) {
    Characters in(*served);
    return ReadLines(path, &in, handler, error);
  }
  const std::string problem = korvane_input::InputFileProblem(path, korvane_input::kTextFileLimit);
  if (!problem.empty()) {
    *error = "cannot read " + problem;
    return false;
  }
  errno = 0;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    *error = "cannot read " + path + ": " + (errno != 0 ? std::strerror(errno) : "open failed");
    return false;
  }
  Characters in(file.get());
  return ReadLines(path, &in, handler, error);
}

}  // namespace hostcomm
