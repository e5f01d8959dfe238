// Every host test starts from a reset host whose log is kept for inspection.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hostcomm/host.h"

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hostcomm::Reset(clock_);
    hostcomm::SetLogSink([this](const std::string& line) { log_.push_back(line); });
  }
  void TearDown() override {
    hostcomm::Reset();
    hostcomm::SetLogSink(nullptr);
  }
  // A file name of this test's own: ctest runs tests side by side in one
  // working directory.
  static std::string OwnName(const std::string& suffix) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name() + suffix;
  }
  // A directory of this test's own, made empty.
  static std::string OwnDirectory() {
    const std::string dir = OwnName(".dir");
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return std::filesystem::absolute(dir).string();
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
