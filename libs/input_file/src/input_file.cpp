#include "korvane_input_file/input_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace korvane_input {
namespace {

std::string KindOf(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return "a directory";
  if (S_ISCHR(st.st_mode)) return "a character device";
#ifdef S_ISBLK
  if (S_ISBLK(st.st_mode)) return "a block device";
#endif
#ifdef S_ISFIFO
  if (S_ISFIFO(st.st_mode)) return "a pipe";
#endif
#ifdef S_ISSOCK
  if (S_ISSOCK(st.st_mode)) return "a socket";
#endif
  return "not a regular file";
}

}  // namespace

std::string InputFileProblem(const std::string& path, uint64_t limit) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return path + ": " + std::strerror(errno);
  if (!S_ISREG(st.st_mode)) {
    const std::string kind = KindOf(st);
    return path + ": " + kind + (kind == "not a regular file" ? "" : ", not a regular file");
  }
  if (static_cast<uint64_t>(st.st_size) > limit) {
    return path + ": " + std::to_string(st.st_size) + " bytes, more than the " +
           std::to_string(limit) + " this program reads";
  }
  return "";
}

std::optional<std::string> ReadInputFile(const std::string& path, uint64_t limit,
                                         std::string* error) {
  *error = InputFileProblem(path, limit);
  if (!error->empty()) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": cannot be read";
    return std::nullopt;
  }
  std::string text;
  char buffer[65536];
  // Bounded again while reading: the file may have grown since the check.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<size_t>(in.gcount()));
    if (text.size() > limit) {
      *error = path + ": grew past the " + std::to_string(limit) + " bytes this program reads";
      return std::nullopt;
    }
  }
  if (in.bad()) {
    *error = path + ": cannot be read";
    return std::nullopt;
  }
  return text;
}

}  // namespace korvane_input
