// The Windows program's paths: the driver beside the test program, and the
// sample database by its Windows name. The simulator's configuration is JSON,
// where a backslash would start an escape: it gets the path with forward
// slashes, which the Windows file functions take as well.
#include <algorithm>

#include "shared/sim_bus.h"
#include "windows_fixture.h"

namespace e2e {

std::string DriverPath() { return hostcomm::DefaultDriverPath(); }

std::string SimulatorDatabasePath() {
  std::string path = windows_test::SampleDatabase();
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

std::string HostDatabaseDirectory() { return windows_test::SampleDatabaseDirectory(); }

}  // namespace e2e
