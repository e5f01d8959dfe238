// korvane.dll as a Windows host loads it: the export by name and ordinal,
// DllMain's attach and detach rules, and the driver's message boxes and
// pauses answered by the host.
#include <memory>
#include <string>
#include <vector>

#include "hostcomm/win32_headers.h"
#include "records/host/hostcomm.h"
#include "support/hex.h"
#include "windows_fixture.h"

namespace windows_test {
namespace {

using hostcomm::DriverLibrary;
using hostcomm::Request;

class LibraryLoadTest : public WindowsTest {
 protected:
  static std::unique_ptr<DriverLibrary> Load(std::string* error = nullptr) {
    return DriverLibrary::Load(hostcomm::DefaultDriverPath(), error);
  }
  static void Release(const DriverLibrary& driver) {
    Request release(kCmdReleasePortLibrary);
    driver.Call(&release.dcb);
    // The release is not completed: the host learns nothing from it.
    EXPECT_TRUE(release.Busy());
    EXPECT_EQ(release.completions, 0);
  }
};

TEST_F(LibraryLoadTest, DriverIsExportedByNameAtOrdinalTwo) {
  HMODULE module = ::LoadLibraryA(hostcomm::DefaultDriverPath().c_str());
  ASSERT_NE(module, nullptr) << ::GetLastError();
  const FARPROC byName = ::GetProcAddress(module, "Driver");
  EXPECT_NE(byName, nullptr);
  EXPECT_EQ(::GetProcAddress(module, MAKEINTRESOURCEA(2)), byName);
  // The Linux load entries have no place in the Windows library.
  EXPECT_EQ(::GetProcAddress(module, "DriverLibraryAttach"), nullptr);
  EXPECT_EQ(::GetProcAddress(module, "DriverLibraryDetach"), nullptr);
  EXPECT_TRUE(ModuleLoaded("korvane.dll"));
  ::FreeLibrary(module);
  EXPECT_FALSE(ModuleLoaded("korvane.dll"));
}

TEST_F(LibraryLoadTest, AMissingPortLibraryMakesLoadLibraryFail) {
  hostcomm::RefusePortLibrary(true);
  std::string error;
  EXPECT_EQ(Load(&error), nullptr);
  EXPECT_NE(error.find("refused to load"), std::string::npos) << error;
  EXPECT_FALSE(ModuleLoaded("korvane.dll"));
  ASSERT_EQ(hostcomm::MessageBoxes().size(), 1u);
  EXPECT_EQ(hostcomm::MessageBoxes()[0].text, "Cannot find serial drivers\n");
  EXPECT_EQ(hostcomm::MessageBoxes()[0].caption, "Error");
  EXPECT_EQ(hostcomm::MessageBoxes()[0].type, static_cast<uint32_t>(MB_OK));

  // With the port library back the same file loads.
  hostcomm::RefusePortLibrary(false);
  EXPECT_NE(Load(&error), nullptr) << error;
  EXPECT_EQ(hostcomm::MessageBoxes().size(), 1u);
}

TEST_F(LibraryLoadTest, OnlyTheFirstAttachOpensThePortLibrary) {
  auto first = Load();
  ASSERT_NE(first, nullptr);
  // Loaded again in the same process: no new attach, no new question.
  hostcomm::RefusePortLibrary(true);
  auto second = Load();
  EXPECT_NE(second, nullptr);
  EXPECT_TRUE(hostcomm::MessageBoxes().empty());
  second.reset();
  EXPECT_TRUE(ModuleLoaded("korvane.dll"));
  first.reset();
  EXPECT_FALSE(ModuleLoaded("korvane.dll"));
  // Unloaded: the next load attaches afresh and asks again.
  EXPECT_EQ(Load(), nullptr);
  EXPECT_EQ(hostcomm::MessageBoxes().size(), 1u);
}

TEST_F(LibraryLoadTest, ThePortLibraryOfTheAttachIsReleasedOnceByCommand22) {
  auto driver = Load();
  ASSERT_NE(driver, nullptr);
  {
    hostcomm::Channel a(*driver, "loop:a", 4);
    ASSERT_EQ(a.openResult(), 0);
    ASSERT_TRUE(hostcomm::Loop("a")->Open());
    Release(*driver);
    // The attach made one user: the first release closes the port library,
    // and with it the port of the channel still open.
    EXPECT_FALSE(hostcomm::Loop("a")->Open());
  }

  hostcomm::Channel b(*driver, "loop:b", 4);
  ASSERT_EQ(b.openResult(), 0);
  Release(*driver);
  EXPECT_TRUE(hostcomm::Loop("b")->Open());
}

TEST_F(LibraryLoadTest, UnloadingDoesNotReleaseThePortLibrary) {
  auto driver = Load();
  ASSERT_NE(driver, nullptr);
  // A port of the host's own: closing the port library would close it.
  int16_t handle = 0;
  ASSERT_EQ(PortOpen("loop:a", &handle, nullptr), 0);
  ASSERT_TRUE(hostcomm::Loop("a")->Open());
  driver.reset();
  EXPECT_FALSE(ModuleLoaded("korvane.dll"));
  EXPECT_TRUE(hostcomm::Loop("a")->Open());
}

TEST_F(LibraryLoadTest, BoardMessageIsTheHostsMessageBox) {
  auto driver = Load();
  ASSERT_NE(driver, nullptr);
  Request board(kCmdBoardMessage);
  driver->Call(&board.dcb);
  ASSERT_EQ(hostcomm::MessageBoxes().size(), 1u);
  EXPECT_EQ(hostcomm::MessageBoxes()[0].text, "No card needed for serial driver\n");
  EXPECT_EQ(hostcomm::MessageBoxes()[0].caption, "Error");
  EXPECT_EQ(hostcomm::MessageBoxes()[0].type, static_cast<uint32_t>(MB_OK));
  EXPECT_EQ(V(board.dcb.hostResult), 1);
  EXPECT_TRUE(board.Busy());
}

// The channel has not been started, so the delete is the first packet the
// channel sends (sequence 0x11), from the default own address 0:10.
TEST_F(LibraryLoadTest, StopUnitSendsTheScanListDeleteAndPausesOnTheHostsClock) {
  hostcomm::SetProfile("KORVANE", "ScanListDeleteAtShutDown", "1");
  auto driver = Load();
  ASSERT_NE(driver, nullptr);
  hostcomm::Channel channel(*driver, "loop:stop", 4);
  ASSERT_EQ(channel.openResult(), 0);
  auto unit = channel.InitUnit("1:5");
  ASSERT_EQ(hostcomm::Loop("stop")->PopWritten().size(), 0u);

  auto stop = channel.Make(kCmdStopUnit, 0);
  stop->dcb.unit = 0;
  const uint32_t before = hostcomm::Now();
  channel.Submit(*stop);
  EXPECT_EQ(stop->completions, 1);
  EXPECT_EQ(V(stop->dcb.result), 0);
  EXPECT_EQ(Hex(hostcomm::Loop("stop")->PopWritten()),
            "10 1F 02 11 0D 41 00 85 80 0A 80 00 00 8B 80 37 FE FF ED 10 17");
  EXPECT_EQ(hostcomm::Sleeps(), (std::vector<uint32_t>{1500}));
  EXPECT_EQ(hostcomm::Now() - before, 1500u);
}

}  // namespace
}  // namespace windows_test
