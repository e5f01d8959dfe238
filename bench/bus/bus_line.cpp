#include "bus_line.h"

#include <filesystem>

#include "korvane_sim/config.h"
#include "korvane_sim/packet.h"

namespace busbench {
namespace {

constexpr char kLoopName[] = "busbench";
constexpr uint8_t kIndex = 1;  // six parameters a group, 3 to 8 bytes each
constexpr int kParametersOfIndex = 6;
constexpr uint8_t kMissIndex = 12;
constexpr uint8_t kScanListFlag = 2;
constexpr uint8_t kTextValue = 7;

int GroupsPerUnit(const LineSetup& s) {
  const int perUnit = (s.points + s.units - 1) / s.units;
  return (perUnit + kParametersOfIndex - 1) / kParametersOfIndex;
}

std::string SimulatorJson(const LineSetup& s) {
  std::string units;
  for (int u = 0; u < s.units; ++u) {
    if (u != 0) units += ", ";
    units += "{\"address\": \"1:" + std::to_string(u + 1) +
             "\", \"groups\": " + std::to_string(GroupsPerUnit(s)) + "}";
  }
  return "{\"database\": \"" + std::string(KORVANE_SAMPLE_DATABASE) +
         "\", \"startTime\": \"2024-05-01T00:00:00Z\", \"baud\": " + std::to_string(s.baud) +
         ", \"turnaroundMs\": " + std::to_string(s.turnaroundMs) + ", \"units\": [" + units + "]}";
}

}  // namespace

BusLine::BusLine(const LineSetup& setup) : setup_(setup) {
  hostcomm::Reset(hostcomm::ClockKind::Virtual);
  hostcomm::SetLogSink([](const std::string&) {});
  hostcomm::SetProfile("HOST", "BIN",
                       std::filesystem::path(KORVANE_SAMPLE_DATABASE).parent_path().string());
  // Elements live as long as a cache element can (65535 s): the host need not
  // keep asking for them to keep them polled.
  hostcomm::SetProfile("KORVANE", "CacheLiveTime", "65535000");
  for (const auto& [key, value] : setup.settings) hostcomm::SetProfile("KORVANE", key, value);
  try {
    sim_ = std::make_unique<korvane_sim::Simulator>(
        korvane_sim::ParseConfig(SimulatorJson(setup), "."));
  } catch (const std::exception& e) {
    error_ = std::string("simulator: ") + e.what();
    return;
  }
  driver_ = hostcomm::DriverLibrary::Load(KORVANE_DRIVER_PATH, &error_);
  if (!driver_) return;
  adapter_ = std::make_unique<korvane_sim::LoopAdapter>(*sim_, kLoopName);
  channel_ = std::make_unique<hostcomm::Channel>(*driver_, std::string("loop:") + kLoopName,
                                                 static_cast<int16_t>(setup.units + 1));
  if (channel_->openResult() != 0 || channel_->Start() != 0) {
    error_ = "the channel did not open and start";
    return;
  }
  hostcomm::SetPortTap(
      [this](bool written, const uint8_t* bytes, size_t count) { Tap(written, bytes, count); });
  // The simulator's paced output falls due on whole milliseconds: a poll every
  // millisecond hands it over the moment it is in.
  hostcomm::SetPoll(1, [this] {
    adapter_->Pump();
    channel_->Poll();
  });
}

BusLine::~BusLine() {
  hostcomm::SetPoll(0, nullptr);
  hostcomm::SetPortTap(nullptr);
  channel_.reset();
  adapter_.reset();
  driver_.reset();
  sim_.reset();
  hostcomm::SetLogSink(nullptr);
}

void BusLine::Tap(bool written, const uint8_t* bytes, size_t count) {
  (written ? bytesOut_ : bytesIn_) += count;
  korvane_sim::FrameDecoder& decoder = written ? written_ : read_;
  std::vector<Frame>& frames = written ? sent_ : received_;
  for (const korvane_sim::ReceivedFrame& f : decoder.FeedKept({bytes, count})) {
    if (f.status != korvane_sim::ReceivedFrame::Status::Good) continue;
    Frame frame{hostcomm::Now(), f.raw.size(), false, 0, 0, 0};
    const korvane_sim::ParsedBody body = korvane_sim::ParseBody(f.body);
    if (const auto* p = std::get_if<korvane_sim::Packet>(&body)) {
      frame.data = true;
      frame.command = p->command;
      frame.index = p->index;
      frame.parameters = 1;
      if (p->command == korvane_sim::command::kScanList && written)
        frame.parameters = p->data.empty() ? 0 : p->data[0];
    }
    frames.push_back(frame);
  }
}

bool BusLine::RunUntil(const std::function<bool()>& done, uint32_t limitMs, uint32_t stepMs) {
  return hostcomm::RunUntil(done, limitMs, stepMs);
}

bool BusLine::TakeUnitsAndReadAll(uint32_t limitMs) {
  std::vector<std::unique_ptr<hostcomm::Request>> inits;
  for (int u = 0; u < setup_.units; ++u)
    inits.push_back(channel_->InitUnit("1:" + std::to_string(u + 1)));
  const auto allDone = [](const std::vector<std::unique_ptr<hostcomm::Request>>& rs) {
    for (const auto& r : rs) {
      if (r->Busy()) return false;
    }
    return true;
  };
  if (!RunUntil([&] { return allDone(inits); }, limitMs)) return false;
  for (const auto& r : inits) unitNumbers_.push_back(r->dcb.unit);
  // In batches: a read's answer walks the reads waiting, and the load is no
  // part of what is measured.
  constexpr int kBatch = 500;
  const int groups = GroupsPerUnit(setup_);
  for (int first = 0; first < setup_.points; first += kBatch) {
    std::vector<std::unique_ptr<hostcomm::Request>> batch;
    for (int i = first; i < setup_.points && i < first + kBatch; ++i) {
      const int unit = i / (groups * kParametersOfIndex);
      const int within = i % (groups * kParametersOfIndex);
      batch.push_back(channel_->Read(
          unitNumbers_[unit], kIndex, static_cast<uint8_t>(within / kParametersOfIndex),
          static_cast<uint8_t>(within % kParametersOfIndex), kTextValue, kScanListFlag, 16));
    }
    if (!RunUntil([&] { return allDone(batch); }, limitMs)) return false;
  }
  return true;
}

std::unique_ptr<hostcomm::Request> BusLine::ReadAndWait(int unit, uint8_t group, uint32_t limitMs) {
  auto r = channel_->Read(unitNumbers_[unit % unitNumbers_.size()], kMissIndex, group, 0,
                          kTextValue, 0, 16);
  RunUntil([&] { return !r->Busy(); }, limitMs, 1);
  return r;
}

double BusLine::LineMs(uint64_t bytes) const {
  return setup_.baud == 0 ? 0 : static_cast<double>(bytes) * 10.0 * 1000.0 / setup_.baud;
}

}  // namespace busbench
