// Every Windows test starts from a reset host on the virtual clock, whose log
// is kept for inspection, and whose program directory holds the sample
// korvane.dbf. The driver is the korvane.dll built beside the test program;
// HostComm.dll, which the program links, is already loaded when the driver's
// imports are resolved.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostcomm/host.h"

namespace windows_test {

// The Windows paths of the sample database and of its directory.
std::string SampleDatabase();
std::string SampleDatabaseDirectory();

class WindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hostcomm::Reset(clock_);
    hostcomm::SetLogSink([this](const std::string& line) { log_.push_back(line); });
    hostcomm::SetProfile("HOST", "BIN", SampleDatabaseDirectory());
  }
  void TearDown() override {
    hostcomm::RefusePortLibrary(false);
    hostcomm::Reset();
    hostcomm::SetLogSink(nullptr);
  }
  bool Logged(const std::string& part) const {
    for (const auto& l : log_) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }

  hostcomm::ClockKind clock_ = hostcomm::ClockKind::Virtual;
  std::vector<std::string> log_;
};

// A field of a packed host record, by value (a reference cannot bind to it).
template <typename T>
T V(T value) {
  return value;
}

// The Windows form of a path of the build machine ("/work/x" -> "Z:\work\x"
// under wine, whose current drive maps the build machine's root).
std::string WindowsPath(const std::string& path);
// Whether the module of that file name is loaded in this process.
bool ModuleLoaded(const char* name);

}  // namespace windows_test
