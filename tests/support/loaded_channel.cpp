#include "support/loaded_channel.h"

#include <cstddef>
#include <cstring>
#include <filesystem>

#include "records/channel_state.h"
#include "support/hex.h"

namespace fixture {

LoadedChannel::LoadedChannel() {
  hostcomm::Reset(hostcomm::ClockKind::Virtual);
  hostcomm::SetLogSink([](const std::string&) {});
}

LoadedChannel::~LoadedChannel() { Unload(); }

void LoadedChannel::Unload() {
  channel_.reset();
  driver_.reset();
}

bool LoadedChannel::WriteDatabase(const std::string& dir, const std::vector<UnitTypeRow>& rows) {
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);
  UseDatabaseDirectory(dir);
  return WriteUnitTypeDatabase(dir, rows);
}

void LoadedChannel::UseDatabaseDirectory(const std::string& dir) {
  hostcomm::SetProfile("HOST", "BIN", dir);
}

void LoadedChannel::Set(const std::string& key, const std::string& value) {
  hostcomm::SetProfile("KORVANE", key, value);
}

void LoadedChannel::Set(const std::map<std::string, std::string>& settings) {
  for (const auto& [key, value] : settings) Set(key, value);
}

bool LoadedChannel::Load(const std::string& path) {
  driver_ = hostcomm::DriverLibrary::Load(path, &loadError_);
  return driver_ != nullptr;
}

int32_t LoadedChannel::Open(const std::string& loopName, int16_t units, bool start) {
  loop_ = hostcomm::Loop(loopName);
  loop_->PopWritten();
  channel_ = std::make_unique<hostcomm::Channel>(*driver_, "loop:" + loopName, units);
  if (!open() || !start) return channel_->openResult();
  return channel_->Start();
}

hostcomm::Bytes LoadedChannel::Receive(const hostcomm::Bytes& bytes) {
  loop_->Inject(bytes);
  channel_->Poll();
  return Written();
}

std::string LoadedChannel::ReceiveHex(const std::string& hex) { return Hex(Receive(FromHex(hex))); }

LinkCounters LoadedChannel::Link() const {
  LinkCounters c{};
  const uint8_t* block = channel_ != nullptr ? channel_->Block() : nullptr;
  if (block != nullptr) {
    std::memcpy(&c, block + offsetof(ChannelState, link.linkCounters), sizeof c);
  }
  return c;
}

}  // namespace fixture
