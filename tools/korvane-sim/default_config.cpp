/*
 * Tries the program's own sample files first, then the current directory, and returns nullopt when
 * neither has sim.json.
 */
#include "default_config.h"

#include <system_error>

#include "hostcomm/host.h"

namespace fs = std::filesystem;

std::optional<fs::path> FindDefaultConfig() {
  const std::string sample = hostcomm::FindSampleFile("sim.json");
  if (!sample.empty()) return fs::path(sample);
  const fs::path here = fs::path("examples") / "sim.json";
  // Passing ec makes a path that cannot be examined count as not found instead of throwing.
  std::error_code ec;
  if (fs::is_regular_file(here, ec)) return here;
  return std::nullopt;
}
