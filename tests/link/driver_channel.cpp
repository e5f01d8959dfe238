#include "driver_channel.h"

#include <shapefil.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "support/hex.h"

void InstallTestDatabase() {
  const std::filesystem::path dir = std::filesystem::current_path() / "link_db";
  std::filesystem::create_directories(dir);
  // Written under a name of this process and renamed into place, so that
  // test processes running side by side never read a half-written table.
  const std::filesystem::path target = dir / "korvane.dbf";
  const std::filesystem::path scratch = dir / ("korvane-" + std::to_string(::getpid()) + ".dbf");
  const std::string file = scratch.string();
  DBFHandle dbf = DBFCreate(file.c_str());
  if (dbf != nullptr) {
    const int unitType = DBFAddField(dbf, "UNIT_TYPE", FTString, 12, 0);
    const int text = DBFAddField(dbf, "TEMPLATE", FTString, 20, 0);
    const char* rows[][2] = {{"0x0C0010", "AB%u.%u"}, {"0x0C0150", ""}, {"0x0C0230", ""}};
    int record = 0;
    for (const auto& row : rows) {
      DBFWriteStringAttribute(dbf, record, unitType, row[0]);
      DBFWriteStringAttribute(dbf, record, text, row[1]);
      ++record;
    }
    DBFClose(dbf);
    std::error_code error;
    std::filesystem::rename(scratch, target, error);
  }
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
