// Tests that drive the real driver library through the host stand-in, in
// virtual time, with the test database and a loop port.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "harness/unit_type_db.h"
#include "hostcomm/host.h"

namespace harness {

class DriverFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    hostcomm::Reset();
    dir_ = EnterScratchDirectory();
    WriteUnitTypeDatabase(dir_);
    hostcomm::SetProfile("HOST", "BIN", dir_);
    std::string error;
    driver_ = hostcomm::DriverLibrary::Load(KORVANE_DRIVER_PATH, &error);
    ASSERT_NE(driver_, nullptr) << error;
  }
  void TearDown() override {
    channel_.reset();
    driver_.reset();
    LeaveScratchDirectory();
  }

  // Settings go in before the channel opens: the driver reads them there.
  static void Set(const std::string& key, const std::string& value) {
    hostcomm::SetProfile("KORVANE", key, value);
  }
  // Opens and starts the channel on loop:<name>.
  void Open(int16_t units = 4, bool start = true) {
    channel_ = std::make_unique<hostcomm::Channel>(*driver_, "loop:" + port_, units);
    ASSERT_EQ(channel_->openResult(), 0);
    if (start) {
      ASSERT_EQ(channel_->Start(), 0);
    }
  }
  hostcomm::Channel& Ch() { return *channel_; }
  std::shared_ptr<hostcomm::LoopEnd> Port() { return hostcomm::Loop(port_); }
  int32_t Counter(Statistic which) { return channel_->Statistics().counters[which]; }
  // InitUnit of an address; the unit table entry is in use at once.
  std::unique_ptr<hostcomm::Request> TakeUnit(const std::string& address) {
    return channel_->InitUnit(address);
  }

  std::string dir_;
  std::string port_ = "cache";
  std::unique_ptr<hostcomm::DriverLibrary> driver_;
  std::unique_ptr<hostcomm::Channel> channel_;
};

}  // namespace harness
