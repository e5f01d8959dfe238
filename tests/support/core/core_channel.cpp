#include "support/core/core_channel.h"

#include <cstring>
#include <utility>

#include "entry/driver_entry.h"
#include "support/hex.h"
#include "transaction/transaction.h"

namespace fixture {
namespace {

std::vector<CoreChannel::Report>& Reports() {
  static std::vector<CoreChannel::Report> reports;
  return reports;
}

void CollectReport(const char* text, const void* data, uint16_t length) {
  Reports().push_back({text, Hex(static_cast<const uint8_t*>(data), length)});
}

}  // namespace

CoreChannel::CoreChannel(const std::string& loopName) : loopName_(loopName) {
  hostcomm::Reset();
  hostcomm::SetLogSink([](const std::string&) {});
  Reports().clear();
  dir_ = harness::EnterScratchDirectory();
  harness::WriteUnitTypeDatabase(dir_);
  hostcomm::SetProfile("HOST", "BIN", dir_);
  loop_ = hostcomm::Loop(loopName_);
}

CoreChannel::CoreChannel(const std::string& loopName, int16_t units) : CoreChannel(loopName) {
  Open(units);
  if (ch_ != nullptr) CollectReports();
}

CoreChannel::~CoreChannel() {
  if (ch_ != nullptr) {
    Submit(*hostcomm::requests::ForChannel(kCmdCloseChannel, slot_));
    EXPECT_EQ(ChannelOf(slot_), nullptr);
  }
  harness::LeaveScratchDirectory();
}

void CoreChannel::Set(const std::string& key, const std::string& value) {
  hostcomm::SetProfile("KORVANE", key, value);
}

void CoreChannel::Open(int16_t units) {
  auto handOver = hostcomm::requests::HandOver(hostcomm::ServiceFunction());
  Driver(&handOver->dcb);
  block_.assign(kChannelBlockSize, 0);
  units_.assign(static_cast<size_t>(units), UnitRecord{});
  auto open =
      hostcomm::requests::OpenChannel(block_.data(), units_.data(), units, "loop:" + loopName_);
  Driver(&open->dcb);
  ASSERT_EQ(harness::Val(open->dcb.result), 0);
  slot_ = open->dcb.channel;
  ch_ = ChannelOf(slot_);
  ASSERT_NE(ch_, nullptr);
}

void CoreChannel::OpenWithUnit(int16_t units) {
  Open(units);
  UseUnit(0, 1, 5);
}

void CoreChannel::CollectReports() { ch_->diag.debugHook = &CollectReport; }

std::string CoreChannel::PopWritten() { return Hex(loop_->PopWritten()); }

void CoreChannel::Inject(const std::string& hex) { loop_->Inject(FromHex(hex)); }

std::unique_ptr<hostcomm::Request> CoreChannel::Make(int8_t command, uint16_t dataSize) {
  return std::make_unique<Request>(command, slot_, dataSize);
}

void CoreChannel::Submit(Request& r) { Driver(&r.dcb); }

void CoreChannel::UseUnit(int16_t u, uint8_t network, uint8_t node) {
  units_[u] = UnitRecord{};
  units_[u].flags = kUnitInUse;
  units_[u].network = network;
  units_[u].node = node;
}

std::unique_ptr<hostcomm::Request> CoreChannel::Read(int16_t unit, uint8_t index, uint8_t group,
                                                     uint8_t subIndex, uint8_t flags,
                                                     uint8_t valueType, uint16_t size) {
  auto r = hostcomm::requests::Read(slot_, {unit, index, group, subIndex}, valueType, flags, size);
  Submit(*r);
  return r;
}

std::unique_ptr<hostcomm::Request> CoreChannel::Write(int16_t unit, uint8_t index, uint8_t group,
                                                      uint8_t subIndex,
                                                      const std::vector<uint8_t>& value,
                                                      int16_t bitCount, uint8_t flags) {
  auto r = MakeWrite(unit, index, group, subIndex, value, bitCount, flags);
  Submit(*r);
  return r;
}

std::unique_ptr<hostcomm::Request> CoreChannel::MakeWrite(int16_t unit, uint8_t index,
                                                          uint8_t group, uint8_t subIndex,
                                                          const std::vector<uint8_t>& value,
                                                          int16_t bitCount, uint8_t flags) {
  return hostcomm::requests::Write(slot_, {unit, index, group, subIndex}, 0, value, bitCount,
                                   flags);
}

std::unique_ptr<hostcomm::Request> CoreChannel::StatusUnit(int16_t unit) {
  auto r = Make(kCmdStatusUnit, 4);
  r->dcb.unit = unit;
  Submit(*r);
  return r;
}

std::vector<CacheElement*> CoreChannel::Elements() const {
  std::vector<CacheElement*> list;
  for (CacheElement* e = ch_->cache.cacheHead; e != nullptr; e = e->next) list.push_back(e);
  return list;
}

std::vector<WriteChunk*> CoreChannel::Chunks(const CacheElement* e) {
  std::vector<WriteChunk*> list;
  for (WriteChunk* c = e->writes; c != nullptr; c = c->next) list.push_back(c);
  return list;
}

void CoreChannel::MakeValid(CacheElement* e, const std::vector<uint8_t>& value) {
  ASSERT_LE(value.size(), e->point.length);
  std::memcpy(e->value, value.data(), value.size());
  e->status = static_cast<uint16_t>((e->status | kValueValid) & ~kRequestFailed);
}

void CoreChannel::Pass() { CacheTimer(slot_, LetGoOfElement); }

std::vector<CoreChannel::Report> CoreChannel::TakeReports() { return std::exchange(Reports(), {}); }

}  // namespace fixture
