#include "fuzz_bus.h"

#include <shapefil.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace fuzz {
namespace {

constexpr uint8_t kDle = 0x10;
constexpr uint8_t kStart = 0x1F;
constexpr uint8_t kEnd = 0x17;
const char* const kLoopName = "fuzz";

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "fuzz harness: %s\n", why.c_str());
  std::abort();
}

// A unit-type table of two indices, written once per process into a private
// directory that the host's program directory then names.
std::string DatabaseDirectory() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/korvane-fuzz-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) Fail("cannot make a directory for the database");
    const std::string path = std::string(pattern) + "/korvane.dbf";
    DBFHandle dbf = DBFCreate(path.c_str());
    if (dbf == nullptr) Fail("cannot write " + path);
    const int unitType = DBFAddField(dbf, "UNIT_TYPE", FTString, 12, 0);
    const int text = DBFAddField(dbf, "TEMPLATE", FTString, 20, 0);
    const char* rows[][2] = {
        {"0x0C0013", "AB%u.%u"}, {"0x0C0153", ""}, {"0x0C0233", ""},        {"0x0C0300", ""},
        {"0x0C0460", ""},        {"0x0C0590", ""}, {"0x200023", "TX%u.%u"}, {"0x200113", ""},
        {"0x370070", ""},        {"0x800013", ""}, {"0x800150", ""},
    };
    int record = 0;
    for (const auto& row : rows) {
      DBFWriteStringAttribute(dbf, record, unitType, row[0]);
      DBFWriteStringAttribute(dbf, record, text, row[1]);
      ++record;
    }
    DBFClose(dbf);
    static std::string made;
    made = pattern;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(made, ignored);
    });
    return made;
  }();
  return dir;
}

hostcomm::DriverLibrary& Driver() {
  static std::unique_ptr<hostcomm::DriverLibrary> driver = [] {
    hostcomm::Reset();
    hostcomm::SetLogSink([](const std::string&) {});
    std::string error;
    auto d = hostcomm::DriverLibrary::Load(KORVANE_FUZZ_DRIVER, &error);
    if (d == nullptr) Fail("cannot load the driver: " + error);
    return d;
  }();
  return *driver;
}

// Cuts the data packets out of what the driver wrote; keeps the last one.
void LastDataPacket(const Bytes& stream, Bytes* last) {
  size_t i = 0;
  while (i + 1 < stream.size()) {
    if (stream[i] != kDle || stream[i + 1] != kStart) {
      ++i;
      continue;
    }
    Bytes body;
    size_t k = i + 2;
    bool ended = false;
    while (k + 1 < stream.size()) {
      if (stream[k] == kDle && stream[k + 1] == kDle) {
        body.push_back(kDle);
        k += 2;
      } else if (stream[k] == kDle && stream[k + 1] == kEnd) {
        ended = true;
        k += 2;
        break;
      } else {
        body.push_back(stream[k++]);
      }
    }
    if (!ended) return;
    if (!body.empty() && body[0] == 2) *last = body;
    i = k;
  }
}

}  // namespace

Bytes Frame(const Bytes& body) {
  Bytes out{kDle, kStart};
  uint8_t sum = 0;
  auto put = [&out](uint8_t b) {
    out.push_back(b);
    if (b == kDle) out.push_back(kDle);
  };
  for (uint8_t b : body) {
    sum ^= b;
    put(b);
  }
  put(sum);
  out.push_back(kDle);
  out.push_back(kEnd);
  return out;
}

Bus::Bus() {
  hostcomm::DriverLibrary& driver = Driver();
  hostcomm::Reset();
  hostcomm::SetLogSink([](const std::string&) {});
  hostcomm::SetProfile("HOST", "BIN", DatabaseDirectory());
  hostcomm::SetProfile("KORVANE", "ShowAlarmEvents", "1");
  hostcomm::SetProfile("KORVANE", "MaxScanListElements", "4");
  loop_ = hostcomm::Loop(kLoopName);
  channel_ = std::make_unique<hostcomm::Channel>(driver, std::string("loop:") + kLoopName, 4);
  if (channel_->openResult() != 0) {
    Fail("the channel did not open: result " + std::to_string(channel_->openResult()));
  }
  channel_->Start();
  channel_->SetDebug(0);
  requests_.push_back(channel_->InitUnit("3:5"));
  requests_.push_back(channel_->InitUnit("3:6g"));
  // Value types 0 (two bytes) and 7 (text); point flags 1 (whole block),
  // 2 (scan list) and 4 (periodic refresh): single reads, block reads, scan
  // lists and a write are all in play.
  constexpr uint8_t kRaw = 0, kText = 7;
  requests_.push_back(channel_->Read(0, 0x0C, 0, 1, kRaw, 2));
  requests_.push_back(channel_->Read(0, 0x0C, 0, 2, kText, 2, 32));
  requests_.push_back(channel_->Read(0, 0x0C, 0, 3, kRaw, 6));
  requests_.push_back(channel_->Read(1, 0x20, 1, 0, kText, 0, 32));
  requests_.push_back(channel_->Read(1, 0x0C, 2, 4, kRaw, 1, 64));
  requests_.push_back(channel_->Write(0, 0x0C, 0, 1, kRaw, {0x10, 0x00}, 16));
}

Bus::~Bus() {
  // Closing first: the driver refers to the requests until then.
  channel_->Close();
  channel_.reset();
  requests_.clear();
}

void Bus::Receive(const uint8_t* bytes, size_t length) {
  loop_->Inject(Bytes(bytes, bytes + length));
  channel_->Poll();
  channel_->TakeDebug();
}

void Bus::Advance(uint32_t ms) {
  hostcomm::Advance(ms);
  channel_->TakeDebug();
}

const Bytes& Bus::LastRequest() {
  LastDataPacket(loop_->PopWritten(), &lastRequest_);
  return lastRequest_;
}

}  // namespace fuzz
