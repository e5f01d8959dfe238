#include "memory_files.h"

#include <algorithm>
#include <functional>
#include <map>
#include <utility>

#include "reset.h"

namespace hostcomm {
namespace {

using FileMap = std::map<std::string, Bytes, std::less<>>;

FileMap& Files() {
  static FileMap files;
  return files;
}

std::string Normal(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

}  // namespace

void ServeFromMemory(const std::string& path, Bytes bytes) {
  Files()[Normal(path)] = std::move(bytes);
}

void StopServingFromMemory(const std::string& path) { Files().erase(Normal(path)); }

const Bytes* MemoryFile(std::string_view path) {
  auto& files = Files();
  if (files.empty()) return nullptr;
  auto it = path.find('\\') == std::string_view::npos ? files.find(path)
                                                      : files.find(Normal(std::string(path)));
  return it != files.end() ? &it->second : nullptr;
}

void ResetMemoryFiles() { Files().clear(); }

}  // namespace hostcomm
