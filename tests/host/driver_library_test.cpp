// Loading a driver library: what a host sees when it goes wrong.
#include "host_fixture.h"

namespace {

using hostcomm::DriverLibrary;

TEST_F(HostTest, DriverLoadErrorsNameTheCause) {
  struct Case {
    std::string path;
    std::string expected;
  } cases[] = {
      {"no/such/libkorvane.so", "no/such/libkorvane.so: no such file"},
      {HOSTCOMM_LIBRARY_PATH, "has no symbol Driver"},
      {KORVANE_SOURCE_DIR "/CMakeLists.txt", "cannot be loaded"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(DriverLibrary::Load(c.path, &error), nullptr) << c.path;
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
  }
}

// RTLD_NOW: a host function the driver imports and the host does not export
// fails the load.
TEST_F(HostTest, TheBuiltDriverFindsEveryHostFunction) {
  std::string error;
  auto lib = DriverLibrary::Load(KORVANE_DRIVER_PATH, &error);
  ASSERT_NE(lib, nullptr) << error;
  lib.reset();
  lib = DriverLibrary::Load(KORVANE_DRIVER_PATH, &error);
  EXPECT_NE(lib, nullptr) << error;
}

}  // namespace
