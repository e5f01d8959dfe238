#include "bench_channel.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "entry/driver_entry.h"
#include "support/unit_type_database.h"

namespace bench {

Point PointOf(int i) {
  const int perUnit = i / kUnits;
  Point p;
  p.unit = static_cast<int16_t>(i % kUnits);
  p.subIndex = static_cast<uint8_t>(perUnit % kSubIndices);
  const int groups = perUnit / kSubIndices;
  p.index = static_cast<uint8_t>(kIndex + groups / kGroups);
  p.group = static_cast<uint8_t>(groups % kGroups);
  return p;
}

BenchChannel::BenchChannel(const std::string& settings) {
  namespace fs = std::filesystem;
  hostcomm::Reset();
  dir_ = (fs::temp_directory_path() / ("korvane_bench_" + std::to_string(getpid()))).string();
  fs::remove_all(dir_);
  fs::create_directories(dir_);
  std::vector<UnitTypeRow> rows;
  for (int x = 0; x < kIndices; ++x) {
    for (int s = 0; s < kSubIndices; ++s) {
      rows.push_back({kIndex + x, s, 5, 3, s == 0 ? "AB%u.%u" : ""});
    }
  }
  rows.push_back({128, 0, 0, 0, "U%u.%u"});
  rows.push_back({128, 1, 5, 3, ""});
  if (!WriteUnitTypeDatabase(dir_, rows)) {
    std::fprintf(stderr, "cannot write %s/korvane.dbf\n", dir_.c_str());
    std::abort();
  }
  hostcomm::SetProfile("HOST", "BIN", dir_);
  // A cache pass must never expire what a benchmark built.
  hostcomm::SetProfile("KORVANE", "CacheLiveTime", "3000000");
  if (!settings.empty()) {
    const size_t eq = settings.find('=');
    hostcomm::SetProfile("KORVANE", settings.substr(0, eq), settings.substr(eq + 1));
  }
  loop_ = hostcomm::Loop("bench");

  hostcomm::Request handOver(kCmdHandOver, 0, sizeof(HostService));
  HostService service = hostcomm::ServiceFunction();
  std::memcpy(handOver.data.data(), &service, sizeof service);
  Driver(&handOver.dcb);

  block_.assign(kChannelBlockSize, 0);
  units_.assign(kUnits + 1, UnitRecord{});
  hostcomm::Request open(kCmdOpenChannel, 0, sizeof(OpenParameters));
  OpenParameters p{};
  p.unitCount = kUnits + 1;
  p.channelBlock = block_.data();
  p.unitTable = units_.data();
  std::strncpy(p.portName, "loop:bench", kPortNameMax - 1);
  std::memcpy(open.data.data(), &p, sizeof p);
  Driver(&open.dcb);
  if (open.dcb.result != 0) {
    std::fprintf(stderr, "OpenChannel answered %d\n", static_cast<int>(open.dcb.result));
    std::abort();
  }
  slot_ = open.dcb.channel;
  ch_ = ChannelOf(slot_);
  for (int u = 0; u < kUnits; ++u) {
    units_[u].flags = kUnitInUse;
    units_[u].network = 1;
    units_[u].node = static_cast<uint8_t>(u + 1);
  }
}

BenchChannel::~BenchChannel() {
  WithdrawAll();
  requests_.clear();
  hostcomm::Request close(kCmdCloseChannel, slot_, 0);
  Driver(&close.dcb);
  std::filesystem::remove_all(dir_);
}

void BenchChannel::Prepare(int n, uint8_t flags) {
  requests_.reserve(requests_.size() + static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const Point p = PointOf(i);
    auto r = std::make_unique<hostcomm::Request>(kCmdRead, slot_, 4);
    r->dcb.unit = p.unit;
    r->dcb.index = p.index;
    r->dcb.group = p.group;
    r->dcb.subIndex = p.subIndex;
    r->dcb.pointFlags = flags;
    r->dcb.valueType = 1;
    r->dcb.bitCount = 15;
    requests_.push_back(std::move(r));
  }
}

void BenchChannel::SubmitAll() {
  for (auto& r : requests_) Driver(&r->dcb);
}

void BenchChannel::WithdrawAll() {
  // The host's part of giving a request back: it is no longer busy.
  while (DCB* r = TakeFirstQueued(ch_)) r->busy = 0;
}

void BenchChannel::MarkAll(bool valid) {
  for (CacheElement* e = ch_->cache.cacheHead; e != nullptr; e = e->next) {
    if (valid) {
      e->status = static_cast<uint16_t>((e->status | kValueValid) & ~kRequestWanted);
    } else {
      e->status = static_cast<uint16_t>((e->status | kRequestWanted) & ~kValueValid);
    }
  }
}

void BenchChannel::Clear() {
  WithdrawAll();
  FreeCache(ch_);
}

}  // namespace bench
