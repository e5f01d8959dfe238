// The cache and unit suites on the loaded layer: the driver library with the
// cache database in the case's scratch directory, on loop:cache.
#pragma once

#include <memory>
#include <string>

#include "support/cache_database.h"
#include "support/loaded_channel.h"

namespace harness {

class DriverFixture : public fixture::LoadedFixture {
 protected:
  void SetUp() override {
    dir_ = EnterScratchDirectory();
    WriteUnitTypeDatabase(dir_);
    UseDatabaseDirectory(dir_);
    ASSERT_TRUE(Load()) << loadError();
  }
  void TearDown() override {
    channel_.reset();
    driver_.reset();
    LeaveScratchDirectory();
  }

  // Opens (and starts) the channel on loop:<port_>.
  void Open(int16_t units = 4, bool start = true) {
    ASSERT_EQ(LoadedChannel::Open(port_, units, start), 0);
  }
  hostcomm::Channel& Ch() { return channel(); }
  std::shared_ptr<hostcomm::LoopEnd> Port() { return hostcomm::Loop(port_); }
  int32_t Counter(Statistic which) { return Stat(which); }
  // InitUnit of an address; the unit table entry is in use at once.
  std::unique_ptr<hostcomm::Request> TakeUnit(const std::string& address) {
    return channel_->InitUnit(address);
  }

  std::string dir_;
  std::string port_ = "cache";
};

}  // namespace harness
