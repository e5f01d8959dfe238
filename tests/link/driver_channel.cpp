#include "driver_channel.h"

#include <filesystem>
#include <string>

#include "support/hex.h"
#include "support/unit_type_database.h"

void InstallTestDatabase() {
  const std::filesystem::path dir = std::filesystem::current_path() / "link_db";
  std::filesystem::create_directories(dir);
  WriteUnitTypeDatabase(dir.string(),
                        {{12, 0, 1, 0, "AB%u.%u"}, {12, 1, 5, 0, ""}, {12, 2, 3, 0, ""}});
  hostcomm::SetProfile("HOST", "BIN", dir.string());
}

DriverChannel::DriverChannel() {
  hostcomm::Reset();
  hostcomm::SetLogSink([](const std::string&) {});
  InstallTestDatabase();
  std::string error;
  driver_ = hostcomm::DriverLibrary::Load(KORVANE_DRIVER_PATH, &error);
  if (driver_ == nullptr) return;
  loop_ = hostcomm::Loop("rx");
  channel_ = std::make_unique<hostcomm::Channel>(*driver_, "loop:rx");
  if (open()) channel_->Start();
}

DriverChannel::~DriverChannel() {
  channel_.reset();
  driver_.reset();
}

std::string DriverChannel::Receive(const std::string& hex) {
  loop_->Inject(FromHex(hex));
  channel_->Poll();
  return Hex(loop_->PopWritten());
}

int32_t DriverChannel::Counter(int which) { return channel_->Statistics().counters[which]; }
