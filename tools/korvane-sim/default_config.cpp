#include "default_config.h"

#include <system_error>

namespace fs = std::filesystem;

std::optional<fs::path> FindDefaultConfig(const char* argv0) {
  const fs::path relative = fs::path("examples") / "sim.json";
  std::error_code ec;
  fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec) program = fs::absolute(argv0, ec);
  for (fs::path dir = program.parent_path(); !dir.empty(); dir = dir.parent_path()) {
    if (fs::is_regular_file(dir / relative, ec)) return dir / relative;
    if (dir == dir.root_path()) break;
  }
  if (fs::is_regular_file(relative, ec)) return relative;
  const fs::path source = KORVANE_SIM_SOURCE_CONFIG;
  if (fs::is_regular_file(source, ec)) return source;
  return std::nullopt;
}
