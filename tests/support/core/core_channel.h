// The core layer of the tests: the driver's code linked into the test
// program and entered through Driver the way the host enters it, in virtual
// time, on a "loop:" port whose bytes the test reads and writes by hand. The
// channel's state is in reach: its elements, chunks, receive buffer and
// reception counters. InitChannel is not sent, so that no timer runs unless
// the test starts or calls it: a test runs cache-timer passes itself, and
// the scheduler never takes elements from under it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cache/cache.h"
#include "entry/driver_entry.h"
#include "hostcomm/host.h"
#include "hostcomm/requests.h"
#include "params/point_address.h"
#include "records/channel_state.h"
#include "support/cache_database.h"
#include "support/link_counters_text.h"
#include "support/packed.h"

namespace fixture {

class CoreChannel {
 public:
  using Request = hostcomm::Request;

  // The host put back to its start, a scratch directory with the cache
  // tests' unit-type database entered, and the host's services handed over.
  explicit CoreChannel(const std::string& loopName = "core");
  // The same, opened at once with the link's reports collected: the link
  // suites' channel.
  CoreChannel(const std::string& loopName, int16_t units);
  ~CoreChannel();  // closes the channel and leaves the scratch directory
  CoreChannel(const CoreChannel&) = delete;
  CoreChannel& operator=(const CoreChannel&) = delete;

  // A [KORVANE] setting; the driver reads them when the channel opens.
  static void Set(const std::string& key, const std::string& value);
  // Command 0 with the host's services, then OpenChannel through Driver.
  void Open(int16_t units = 4);
  // Open with unit 0 in use at 1:5, the cache suites' channel.
  void OpenWithUnit(int16_t units = 4);
  // The link's debug reports are collected from here on (TakeReports), as
  // command 15 with trace mode 0 would hand them to the host.
  void CollectReports();

  ChannelState* ch() { return ch_; }
  hostcomm::LoopEnd& loop() { return *loop_; }
  std::string PopWritten();  // hex
  void Inject(const std::string& hex);
  const LinkCounters& Link() const { return ch_->link.linkCounters; }

  std::unique_ptr<Request> Make(int8_t command, uint16_t dataSize = 4);
  void Submit(Request& r);
  // Unit u in use at address network:node, as InitUnit leaves it.
  void UseUnit(int16_t u, uint8_t network, uint8_t node);
  std::unique_ptr<Request> Read(int16_t unit, uint8_t index, uint8_t group, uint8_t subIndex,
                                uint8_t flags = 0, uint8_t valueType = 0, uint16_t size = 4);
  std::unique_ptr<Request> Write(int16_t unit, uint8_t index, uint8_t group, uint8_t subIndex,
                                 const std::vector<uint8_t>& value, int16_t bitCount,
                                 uint8_t flags = 0);
  // The same write, not yet handed to the driver.
  std::unique_ptr<Request> MakeWrite(int16_t unit, uint8_t index, uint8_t group, uint8_t subIndex,
                                     const std::vector<uint8_t>& value, int16_t bitCount,
                                     uint8_t flags = 0);
  // StatusUnit (command 17) of unit with a 4-byte data area, handed over.
  std::unique_ptr<Request> StatusUnit(int16_t unit);

  // The elements in list order.
  std::vector<CacheElement*> Elements() const;
  static std::vector<WriteChunk*> Chunks(const CacheElement* e);
  // What a reply would leave: the value bytes and a valid status.
  static void MakeValid(CacheElement* e, const std::vector<uint8_t>& value);
  void Pass();  // one cache-timer pass
  int32_t Counter(Statistic which) const { return Stat(ch_, which); }

  struct Report {
    std::string text;
    std::string data;  // hex
  };
  // Debug texts the link layer reported since the last call.
  static std::vector<Report> TakeReports();

  std::string dir_;
  std::vector<uint8_t> block_;
  std::vector<UnitRecord> units_;
  int16_t slot_ = -1;
  ChannelState* ch_ = nullptr;

 private:
  std::string loopName_;
  std::shared_ptr<hostcomm::LoopEnd> loop_;
};

// The same as a test fixture: TEST_F cases reach the channel's members directly.
class CoreFixture : public ::testing::Test, public CoreChannel {};

}  // namespace fixture
