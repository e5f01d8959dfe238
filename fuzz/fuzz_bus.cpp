#include "fuzz_bus.h"

#include <dlfcn.h>
#include <shapefil.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "hostcomm/requests.h"
#include "korvane_bus/deframer.h"
#include "korvane_bus/framing.h"

namespace fuzz {
namespace {

constexpr int16_t kUnits = 4;
constexpr uint64_t kDigestStart = 14695981039346656037ull;  // FNV-1a
Fixture* instance = nullptr;

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "fuzz harness: %s\n", why.c_str());
  std::abort();
}

// A private directory of the process, removed at exit.
const std::string& ScratchDirectory() {
  static const std::string dir = [] {
    const bool shm = std::filesystem::is_directory("/dev/shm");
    std::string pattern = std::string(shm ? "/dev/shm" : "/tmp") + "/korvane-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) Fail("cannot make a scratch directory");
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

// The harness's unit-type table: index 0x0C with a prefix and six
// parameters, 0x20 with a prefix, 0x37 and the unit block 0x80.
void WriteDatabase(const std::string& path) {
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
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in || bytes.empty()) Fail("cannot read " + path);
  return bytes;
}

void LastDataPacket(const Bytes& stream, Bytes* last) {
  for (Bytes& packet : DataPackets(stream)) *last = std::move(packet);
}

// The debug function: every byte the driver hands over is read, so that a
// text without its terminator or data shorter than its length is caught.
void TakeDebugText(const char* text, const void* data, uint16_t length) {
  volatile size_t sum = text != nullptr ? std::strlen(text) : 0;
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (uint16_t i = 0; bytes != nullptr && i < length; ++i) sum = sum + bytes[i];
}

// What the host logs about its own bookkeeping that only a driver fault can
// cause: a completion of a block the host never made or already freed, a
// block freed while the driver still held it, and timers that keep starting
// themselves for 0 ms (the virtual clock cuts such a step off). Each fails
// the input, so that libFuzzer keeps it. The lines are matched whole, as the
// host writes them: other lines quote what the inputs gave (a port name, a
// table's texts) and are what the inputs are about.
bool IsHostFault(const std::string& line) {
  if (line == "completion of an unknown request block") return true;
  const std::string command = "request with command ", busy = " destroyed while busy";
  if (line.size() > command.size() + busy.size() && line.starts_with(command) &&
      line.ends_with(busy)) {
    const std::string number =
        line.substr(command.size(), line.size() - command.size() - busy.size());
    const size_t digits = number[0] == '-' ? 1 : 0;
    return number.size() > digits &&
           number.find_first_not_of("0123456789", digits) == std::string::npos;
  }
  const std::string livelock = "timers keep firing without time passing: step stopped at ";
  return line.starts_with(livelock) && line.ends_with(" ms");
}

void FailOnHostFault(const std::string& line) {
  if (IsHostFault(line)) Fail("the host logged: " + line);
}

// The driver's record of one cache element (driver_save_point.cpp).
struct ShownElement {
  uint8_t network, node, index, group, subIndex, flags, length;
  uint16_t status;
  uint16_t writes;
  const uint8_t* value;
};

void TakeElement(const void* shown, void* into) {
  const auto& e = *static_cast<const ShownElement*>(shown);
  static_cast<std::vector<CachedElement>*>(into)->push_back(
      CachedElement{e.network, e.node, e.index, e.group, e.subIndex, e.flags, e.length, e.status,
                    e.writes, Bytes(e.value, e.value + e.length)});
}

template <typename Fn>
Fn Symbol(void* handle, const char* name) {
  void* s = handle != nullptr ? ::dlsym(handle, name) : nullptr;
  if (s == nullptr) Fail(std::string("the fuzz driver does not export ") + name);
  return reinterpret_cast<Fn>(s);
}

}  // namespace

Fixture& Fixture::Get() {
  // Never destroyed: the driver stays loaded until the process ends.
  static Fixture* fixture = instance = new Fixture;
  return *fixture;
}

Fixture::Fixture() {
  hostcomm::Reset();
  hostcomm::SetLogSink(&FailOnHostFault);
  std::string error;
  driver_ = hostcomm::DriverLibrary::Load(KORVANE_FUZZ_DRIVER, &error);
  if (driver_ == nullptr) Fail("cannot load the driver: " + error);
  void* handle = ::dlopen(KORVANE_FUZZ_DRIVER, RTLD_NOW | RTLD_NOLOAD);
  restore_ = Symbol<void (*)()>(handle, "KorvaneFuzzRestore");
  failAllocation_ = Symbol<void (*)(unsigned long)>(handle, "KorvaneFuzzFailAllocation");
  auto save = Symbol<int (*)(int16_t)>(handle, "KorvaneFuzzSave");
  elements_ =
      Symbol<int (*)(int16_t, void (*)(const void*, void*), void*)>(handle, "KorvaneFuzzElements");

  // The table stays on disk for the controller simulator; the host serves
  // it from memory, so that the opens of the targets that reopen the channel
  // for every input do not read the file system.
  directory_ = ScratchDirectory() + "/bin";
  std::filesystem::create_directories(directory_);
  const std::string table = directory_ + "/korvane.dbf";
  WriteDatabase(table);
  hostcomm::ServeFromMemory(table, ReadFile(table));
  const std::string ini = ScratchDirectory() + "/host.ini";
  const std::string settings = "[KORVANE]\nShowAlarmEvents=1\nMaxScanListElements=4\n";
  hostcomm::ServeFromMemory(ini, Bytes(settings.begin(), settings.end()));
  if (!hostcomm::LoadProfile(ini, &error)) Fail(error);
  hostcomm::StopServingFromMemory(ini);
  hostcomm::SetProfile("HOST", "BIN", directory_);

  loop_ = hostcomm::Loop("fuzz");
  port_ = "loop:fuzz";
  block_.assign(driver_->Info()->channelBlockSize, 0);
  units_.assign(kUnits, UnitRecord{});
  const int32_t opened = Open(port_);
  if (opened != 0) Fail("the channel did not open: result " + std::to_string(opened));
  if (Start() != 0) Fail("the channel did not start");
  // Debug texts of mode 0: packets, cache activity and alarm events.
  driver_->Call(&hostcomm::requests::DebugOutput(slot_, 0, &TakeDebugText)->dcb);
  loop_->PopWritten();
  digest_ = kDigestStart;
  if (save(slot_) == 0) Fail("the driver's state could not be saved");
  savedUnits_ = units_;
  host_ = std::make_unique<hostcomm::SavePoint>();
}

void Fixture::Close() {
  if (!open_) return;
  driver_->Call(&hostcomm::requests::ForChannel(kCmdCloseChannel, slot_)->dcb);
  open_ = false;
}

int32_t Fixture::Open(const std::string& port) {
  Close();
  auto r = hostcomm::requests::OpenChannel(block_.data(), units_.data(),
                                           static_cast<int16_t>(units_.size()), port);
  if (r == nullptr) return -1;  // a name the open record cannot hold: never opened
  driver_->Call(&r->dcb);
  if (r->dcb.result == 0) {
    slot_ = r->dcb.channel;
    open_ = true;
  }
  return r->dcb.result;
}

int32_t Fixture::Start() {
  auto r = hostcomm::requests::ForChannel(kCmdInitChannel, slot_);
  driver_->Call(&r->dcb);
  return r->dcb.result;
}

std::vector<CachedElement> Fixture::Elements() {
  std::vector<CachedElement> elements;
  if (open_) elements_(slot_, &TakeElement, &elements);
  return elements;
}

void Fixture::Mix(const void* bytes, size_t length) {
  const auto* b = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < length; ++i) digest_ = (digest_ ^ b[i]) * 1099511628211ull;
}

Bytes Fixture::TakeWritten() {
  Bytes written = loop_->PopWritten();
  Mix(written.data(), written.size());
  return written;
}

void Fixture::Restore() {
  TakeWritten();
  StatisticsRecord statistics{};
  if (open_) {
    auto r = hostcomm::requests::Statistics(slot_, false);
    driver_->Call(&r->dcb);
    statistics = hostcomm::requests::StatisticsOf(*r);
  }
  Mix(statistics.counters, sizeof statistics.counters);
  Mix(units_.data(), units_.size() * sizeof(UnitRecord));
  const uint32_t now = hostcomm::Now();
  Mix(&now, sizeof now);
  lastDigest_ = digest_;
  digest_ = kDigestStart;
  restore_();
  units_ = savedUnits_;
  host_->Restore();
  open_ = true;
}

uint64_t TakeInputDigest() { return instance != nullptr ? instance->TakeDigest() : 0; }

std::unique_ptr<hostcomm::Request> MakeRequest(int8_t command, uint16_t dataSize) {
  return std::make_unique<hostcomm::Request>(command, Fixture::Get().slot(), dataSize);
}

void Submit(hostcomm::Request& r) { Fixture::Get().driver().Call(&r.dcb); }

void Release(std::vector<std::unique_ptr<hostcomm::Request>>* requests) {
  for (auto& r : *requests) r->dcb.busy = 0;
  requests->clear();
}

void Poll() {
  // One block for every poll: command 8 is answered at once.
  static hostcomm::Request r(kCmdCpu);
  r.dcb.commandCode = kCmdCpu;
  r.dcb.channel = Fixture::Get().slot();
  Submit(r);
}

std::unique_ptr<hostcomm::Request> InitUnit(const std::string& address) {
  auto r = hostcomm::requests::InitUnit(Fixture::Get().slot(), address);
  Submit(*r);
  return r;
}

std::unique_ptr<hostcomm::Request> Read(int16_t unit, uint8_t index, uint8_t group,
                                        uint8_t subIndex, uint8_t valueType, uint8_t flags,
                                        uint16_t dataSize) {
  auto r = hostcomm::requests::Read(Fixture::Get().slot(), {unit, index, group, subIndex},
                                    valueType, flags, dataSize);
  Submit(*r);
  return r;
}

std::unique_ptr<hostcomm::Request> Write(int16_t unit, uint8_t index, uint8_t group,
                                         uint8_t subIndex, uint8_t valueType, const Bytes& value,
                                         int16_t bitCount, uint8_t flags) {
  auto r = hostcomm::requests::Write(Fixture::Get().slot(), {unit, index, group, subIndex},
                                     valueType, value, bitCount, flags);
  Submit(*r);
  return r;
}

Bytes Frame(const Bytes& body) { return korvane_bus::FramePacket(body); }

std::vector<Bytes> DataPackets(const Bytes& stream) {
  std::vector<Bytes> packets;
  korvane_bus::Deframer deframer;
  for (const korvane_bus::CutFrame& frame : deframer.FeedKept(stream)) {
    // Every frame that reached its end marker, its checksum not judged.
    if (frame.status == korvane_bus::CutFrame::Status::Damaged) continue;
    if (frame.body.size() >= 2 && frame.body[0] == korvane_bus::kDataPacketType) {
      packets.emplace_back(frame.body.begin(), frame.body.end() - 1);  // less the checksum
    }
  }
  return packets;
}

Bus::Bus() : fixture_(Fixture::Get()) {
  requests_.push_back(InitUnit("3:5"));
  requests_.push_back(InitUnit("3:6g"));
  // Value types 0 (two bytes) and 7 (text); point flags 1 (whole block),
  // 2 (scan list) and 4 (periodic refresh): single reads, block reads, scan
  // lists and a write are all in play.
  constexpr uint8_t kRaw = 0, kText = 7;
  requests_.push_back(Read(0, 0x0C, 0, 1, kRaw, 2, 4));
  requests_.push_back(Read(0, 0x0C, 0, 2, kText, 2, 32));
  requests_.push_back(Read(0, 0x0C, 0, 3, kRaw, 6, 4));
  requests_.push_back(Read(1, 0x20, 1, 0, kText, 0, 32));
  requests_.push_back(Read(1, 0x0C, 2, 4, kRaw, 1, 64));
  requests_.push_back(Write(0, 0x0C, 0, 1, kRaw, {0x10, 0x00}, 16, 0));
}

Bus::~Bus() {
  // The driver forgets the requests first: it refers to them until then.
  fixture_.Restore();
  Release(&requests_);
}

void Bus::Receive(const uint8_t* bytes, size_t length) {
  fixture_.loop().Inject(Bytes(bytes, bytes + length));
  Poll();
}

void Bus::Advance(uint32_t ms) { hostcomm::Advance(ms); }

const Bytes& Bus::LastRequest() {
  LastDataPacket(fixture_.TakeWritten(), &lastRequest_);
  return lastRequest_;
}

}  // namespace fuzz
