// The Linux program's paths: the driver and the sample database as built.
#include <filesystem>

#include "shared/sim_bus.h"

namespace e2e {

std::string DriverPath() { return KORVANE_DRIVER_PATH; }

std::string SimulatorDatabasePath() { return KORVANE_SAMPLE_DATABASE; }

std::string HostDatabaseDirectory() {
  return std::filesystem::path(KORVANE_SAMPLE_DATABASE).parent_path().string();
}

}  // namespace e2e
