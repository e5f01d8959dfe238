// A temporary program directory holding a korvane.dbf written by korvane-dbf
// from a description, for the load tests. The tool is the build's own:
// korvane-dbf on Linux, korvane-dbf.exe under wine for korvane.dll.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

class DatabaseDir {
 public:
  // A fresh directory under the system's temporary directory; `name` makes
  // it recognisable. With `exactLength`, the directory's path is padded with
  // nested directories to exactly that many characters.
  explicit DatabaseDir(const std::string& name, size_t exactLength = 0);
  ~DatabaseDir();
  DatabaseDir(const DatabaseDir&) = delete;
  DatabaseDir& operator=(const DatabaseDir&) = delete;

  // Writes korvane.dbf from the description; false (and the tool's messages
  // in *messages) when the tool fails.
  bool Write(const std::string& description, std::string* messages = nullptr);
  const std::string& path() const { return path_; }

 private:
  std::filesystem::path root_;
  std::string path_;
};

// Runs korvane-dbf with the arguments; its exit status (-1 when it could not
// be run), its output and messages in *output.
int RunTool(const std::vector<std::string>& arguments, std::string* output);
