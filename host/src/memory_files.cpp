#include "memory_files.h"

#include <algorithm>
#include <map>
#include <utility>

#include "reset.h"

namespace hostcomm {
namespace {

std::map<std::string, Bytes>& Files() {
  static std::map<std::string, Bytes> files;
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

const Bytes* MemoryFile(const std::string& path) {
  auto& files = Files();
  auto it = files.find(Normal(path));
  return it != files.end() ? &it->second : nullptr;
}

void ResetMemoryFiles() { Files().clear(); }

}  // namespace hostcomm
