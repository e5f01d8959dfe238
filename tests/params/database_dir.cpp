#include "database_dir.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

DatabaseDir::DatabaseDir(const std::string& name, size_t exactLength) {
  std::string pattern = (fs::temp_directory_path() / ("korvane-" + name + "-XXXXXX")).string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back(0);
  if (mkdtemp(buffer.data()) == nullptr) std::abort();
  root_ = buffer.data();
  fs::path dir = root_;
  if (exactLength > 0) {
    // Nested directories of at most 100 characters each, the last one making
    // up the exact length; no step leaves room for a separator alone.
    while (dir.string().size() + 1 < exactLength) {
      size_t remaining = exactLength - dir.string().size();  // with the separator
      size_t segment = remaining - 1;
      if (segment > 100) segment = remaining - 101 == 1 ? 99 : 100;
      dir /= std::string(segment, 'd');
    }
    fs::create_directories(dir);
  }
  path_ = dir.string();
}

DatabaseDir::~DatabaseDir() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

bool DatabaseDir::Write(const std::string& description, std::string* messages) {
  fs::path text = root_ / "korvane.txt";
  std::ofstream(text) << description;
  std::string output;
  int status = RunTool("write '" + text.string() + "' -o '" + path_ + "/korvane.dbf'", &output);
  if (messages != nullptr) *messages = output;
  return status == 0;
}

int RunTool(const std::string& arguments, std::string* output) {
  std::string command = std::string("'") + KORVANE_DBF_TOOL + "' " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  output->clear();
  char buffer[512];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output->append(buffer, n);
  int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
