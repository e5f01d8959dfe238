// Tests that need to see or set the cache's own state link the driver core
// and open a channel through its Driver entry. The channel's timers are not
// started: a test runs cache-timer passes itself, so that the scheduler never
// takes elements from under it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cache/cache.h"
#include "entry/driver_entry.h"
#include "harness/packed.h"
#include "harness/unit_type_db.h"
#include "hostcomm/host.h"
#include "params/point_address.h"

namespace harness {

// Sets up a scratch directory with a unit type database, opens one channel on memory the fixture
// owns, and closes it again in teardown. Tests call Open, then UseUnit, then queue requests with
// Read or Write. They play the part of a reply with MakeValid and run Pass to have waiting
// requests answered or elements aged. The driver and the fixture share block_ and units_, so
// changes on either side show on the other.
class CoreFixture : public ::testing::Test {
 protected:
  using Request = hostcomm::Request;

  void SetUp() override {
    hostcomm::Reset();
    dir_ = EnterScratchDirectory();
    WriteUnitTypeDatabase(dir_);
    hostcomm::SetProfile("HOST", "BIN", dir_);
  }
  void TearDown() override {
    // Null when Open was never reached or failed. A test whose channel was closed on the way must
    // null ch_ itself, or this would close the slot a second time.
    if (ch_ != nullptr) {
      Request close(kCmdCloseChannel, slot_, 0);
      Driver(&close.dcb);
      EXPECT_EQ(ChannelOf(slot_), nullptr);
    }
    LeaveScratchDirectory();
  }

  static void Set(const std::string& key, const std::string& value) {
    hostcomm::SetProfile("KORVANE", key, value);
  }

  void Open(int16_t units = 4) {
    Request handOver(kCmdHandOver, 0, sizeof(HostService));
    HostService service = hostcomm::ServiceFunction();
    std::memcpy(handOver.data.data(), &service, sizeof service);
    Driver(&handOver.dcb);

    block_.assign(kChannelBlockSize, 0);
    // The driver gets raw pointers into both vectors, so neither may be resized while the channel
    // is open. UseUnit comes after Open, because this line wipes the records.
    units_.assign(static_cast<size_t>(units), UnitRecord{});
    Request open(kCmdOpenChannel, 0, sizeof(OpenParameters));
    OpenParameters p{};
    p.unitCount = units;
    p.channelBlock = block_.data();
    p.unitTable = units_.data();
    std::strncpy(p.portName, "loop:core", kPortNameMax - 1);
    std::memcpy(open.data.data(), &p, sizeof p);
    Driver(&open.dcb);
    // A failed assertion only leaves Open, not the calling test; ch_ then keeps its old value.
    ASSERT_EQ(Val(open.dcb.result), 0);
    slot_ = open.dcb.channel;
    ch_ = ChannelOf(slot_);
    ASSERT_NE(ch_, nullptr);
  }

  std::unique_ptr<Request> Make(int8_t command, uint16_t dataSize = 4) {
    return std::make_unique<Request>(command, slot_, dataSize);
  }
  void Submit(Request& r) { Driver(&r.dcb); }

  // Unit u in use at address network:node, as InitUnit leaves it.
  void UseUnit(int16_t u, uint8_t network, uint8_t node) {
    units_[u] = UnitRecord{};
    units_[u].flags = kUnitInUse;
    units_[u].network = network;
    units_[u].node = node;
  }

  // The caller must keep the returned request alive while it is busy: the driver queues its DCB
  // and fills in data and result in a later pass.
  std::unique_ptr<Request> Read(int16_t unit, uint8_t index, uint8_t group, uint8_t subIndex,
                                uint8_t flags = 0, uint8_t valueType = 0, uint16_t size = 4) {
    auto r = Make(kCmdRead, size);
    r->dcb.unit = unit;
    r->dcb.index = index;
    r->dcb.group = group;
    r->dcb.subIndex = subIndex;
    r->dcb.pointFlags = flags;
    r->dcb.valueType = valueType;
    Submit(*r);
    return r;
  }
  // bitCount is independent of the byte count: two bytes may go with 15 bits.
  std::unique_ptr<Request> Write(int16_t unit, uint8_t index, uint8_t group, uint8_t subIndex,
                                 const std::vector<uint8_t>& value, int16_t bitCount,
                                 uint8_t flags = 0) {
    auto r = Make(kCmdWrite, static_cast<uint16_t>(value.size()));
    std::copy(value.begin(), value.end(), r->data.begin());
    r->dcb.unit = unit;
    r->dcb.index = index;
    r->dcb.group = group;
    r->dcb.subIndex = subIndex;
    r->dcb.bitCount = bitCount;
    r->dcb.pointFlags = flags;
    Submit(*r);
    return r;
  }

  // The elements in list order.
  std::vector<CacheElement*> Elements() const {
    // A snapshot: once a pass expires an element, its pointer here must not be used.
    std::vector<CacheElement*> list;
    for (CacheElement* e = ch_->cacheHead; e != nullptr; e = e->next) list.push_back(e);
    return list;
  }
  std::vector<WriteChunk*> Chunks(const CacheElement* e) const {
    std::vector<WriteChunk*> list;
    for (WriteChunk* c = e->writes; c != nullptr; c = c->next) list.push_back(c);
    return list;
  }
  // What a reply would leave: the value bytes and a valid status.
  static void MakeValid(CacheElement* e, const std::vector<uint8_t>& value) {
    ASSERT_LE(value.size(), e->point.length);
    std::memcpy(e->value, value.data(), value.size());
    // Other status bits survive, such as kRequestWanted; a test that wants them gone sets status
    // to 0 first.
    e->status = static_cast<uint16_t>((e->status | kValueValid) & ~kRequestFailed);
  }
  // Runs one pass without moving the host clock. With CacheLiveTime at 10000 an unused element
  // starts at liveTime 10 and loses 1 per pass, so the tenth removes it.
  void Pass() { CacheTimer(slot_); }
  int32_t Counter(Statistic which) const { return Stat(ch_, which); }

  std::string dir_;
  std::vector<uint8_t> block_;
  std::vector<UnitRecord> units_;
  int16_t slot_ = -1;
  ChannelState* ch_ = nullptr;
};

}  // namespace harness
