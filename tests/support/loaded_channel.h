// The loaded layer of the tests: the built driver library, loaded through the
// host stand-in the way a host loads it, in virtual time, with one channel on
// a "loop:" port whose far end the test holds. Every fixture that drives the
// library (the scripted bus, the simulator buses, the entry, cache, unit and
// link suites, on Linux and under wine) sets up here.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hostcomm/host.h"
#include "records/link_counters.h"
#include "support/link_counters_text.h"
#include "support/unit_type_database.h"

namespace fixture {

class LoadedChannel {
 public:
  // The host put back to its start (virtual clock at 0), its log silenced.
  LoadedChannel();
  ~LoadedChannel();
  LoadedChannel(const LoadedChannel&) = delete;
  LoadedChannel& operator=(const LoadedChannel&) = delete;

  // korvane.dbf with these rows written into dir (created when missing), and
  // dir named as the host's program directory, where the open looks for it.
  bool WriteDatabase(const std::string& dir, const std::vector<UnitTypeRow>& rows);
  // An existing directory with korvane.dbf.
  static void UseDatabaseDirectory(const std::string& dir);
  // A [KORVANE] setting; the driver reads them when a channel opens.
  static void Set(const std::string& key, const std::string& value);
  static void Set(const std::map<std::string, std::string>& settings);

  // Loads the library; the reason is in loadError() when it fails.
  bool Load(const std::string& path = KORVANE_DRIVER_PATH);
  bool loaded() const { return driver_ != nullptr; }
  const std::string& loadError() const { return loadError_; }

  // OpenChannel on loop:NAME (what an earlier channel left there is taken
  // away first), then InitChannel when start. The open's result, or the
  // start's when the open succeeded.
  int32_t Open(const std::string& loopName, int16_t units, bool start = true);
  bool open() const { return channel_ != nullptr && channel_->openResult() == 0; }
  void Close() { channel_.reset(); }
  // The channel closed, then the library unloaded.
  void Unload();

  hostcomm::DriverLibrary& driver() { return *driver_; }
  hostcomm::Channel& channel() { return *channel_; }
  hostcomm::LoopEnd& loop() { return *loop_; }

  // What the driver wrote since the last look.
  hostcomm::Bytes Written() { return loop_->PopWritten(); }
  // Bytes the driver will read, then command 8; what it wrote in answer.
  hostcomm::Bytes Receive(const hostcomm::Bytes& bytes);
  std::string ReceiveHex(const std::string& hex);  // the same, spelt as in support/hex.h
  int32_t Stat(Statistic which) { return channel_->Statistics().counters[which]; }
  // Reception's own counters, read from the channel block.
  LinkCounters Link() const;

 protected:
  std::unique_ptr<hostcomm::DriverLibrary> driver_;
  std::unique_ptr<hostcomm::Channel> channel_;
  std::shared_ptr<hostcomm::LoopEnd> loop_;
  std::string loadError_;
};

// The same as a test fixture: TEST_F cases reach the channel's members directly.
class LoadedFixture : public ::testing::Test, public LoadedChannel {};

}  // namespace fixture
