// Loading and unloading the library, and the release of the port library.
#include "driver_fixture.h"

namespace {

using hostcomm::DriverLibrary;
using hostcomm::Request;

class LibraryLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hostcomm::Reset();
    hostcomm::SetLogSink([](const std::string&) {});
  }
  void TearDown() override { hostcomm::RefusePortLibrary(false); }
};

TEST_F(LibraryLoadTest, AMissingPortLibraryRefusesTheFirstLoad) {
  hostcomm::RefusePortLibrary(true);
  std::string error;
  auto lib = DriverLibrary::Load(KORVANE_DRIVER_PATH, &error);
  EXPECT_EQ(lib, nullptr);
  ASSERT_EQ(hostcomm::MessageBoxes().size(), 1u);
  EXPECT_EQ(hostcomm::MessageBoxes()[0].text, "Cannot find serial drivers\n");
  EXPECT_EQ(hostcomm::MessageBoxes()[0].caption, "Error");
  EXPECT_EQ(hostcomm::MessageBoxes()[0].type, 0u);
}

TEST_F(LibraryLoadTest, OnlyTheFirstAttachOpensThePortLibrary) {
  auto first = DriverLibrary::Load(KORVANE_DRIVER_PATH, nullptr);
  ASSERT_NE(first, nullptr);
  // A second attach of the loaded library does not ask again.
  hostcomm::RefusePortLibrary(true);
  auto second = DriverLibrary::Load(KORVANE_DRIVER_PATH, nullptr);
  EXPECT_NE(second, nullptr);
  EXPECT_TRUE(hostcomm::MessageBoxes().empty());
  second.reset();
  first.reset();
  // Both detached: the next load is a first attach again.
  auto third = DriverLibrary::Load(KORVANE_DRIVER_PATH, nullptr);
  EXPECT_EQ(third, nullptr);
  EXPECT_EQ(hostcomm::MessageBoxes().size(), 1u);
}

class ReleaseTest : public DriverTest {};

TEST_F(ReleaseTest, Command22ClosesThePortLibraryOnlyWhileItHasAUser) {
  RawChannel a(driver(), "loop:a");
  ASSERT_TRUE(a.opened());
  ASSERT_TRUE(hostcomm::Loop("a")->Open());

  Request release(kCmdReleasePortLibrary, -7);
  release.dcb.result = 99;
  Call(release);
  EXPECT_TRUE(release.Busy());
  EXPECT_EQ(release.completions, 0);
  EXPECT_EQ(V(release.dcb.result), 0);
  // The port library closed its ports.
  EXPECT_FALSE(hostcomm::Loop("a")->Open());
  a.Close();

  RawChannel b(driver(), "loop:b");
  ASSERT_TRUE(b.opened());
  Request again(kCmdReleasePortLibrary, 0);
  Call(again);
  EXPECT_TRUE(again.Busy());
  EXPECT_TRUE(hostcomm::Loop("b")->Open());
  release.dcb.busy = 0;
  again.dcb.busy = 0;
}

}  // namespace
