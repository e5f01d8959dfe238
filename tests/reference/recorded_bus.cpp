#include "recorded_bus.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "hostcomm/requests.h"
#include "korvane_sim/config.h"

namespace reference {
namespace {

namespace requests = hostcomm::requests;

// The driver's completion function has no context argument: the bus that
// is running finds itself here. One bus runs at a time.
RecordedBus* active = nullptr;

constexpr char kLoopName[] = "reference";
// "yy.mm.dd hh:mm:ss " in front of every trace log line: wall-clock time.
constexpr size_t kTraceStampSize = 18;

std::string Compact(const uint8_t* bytes, size_t length) {
  std::string out;
  char piece[3];
  for (size_t i = 0; i < length; ++i) {
    std::snprintf(piece, sizeof piece, "%02X", bytes[i]);
    out += piece;
  }
  return out;
}

// Value bytes in hex; trailing zero bytes as "~N", so that a short text in a
// 16-byte area stays short.
std::string Value(const uint8_t* bytes, size_t length) {
  size_t used = length;
  while (used > 0 && bytes[used - 1] == 0) --used;
  if (length - used < 2) return Compact(bytes, length);
  return Compact(bytes, used) + "~" + std::to_string(length - used);
}

// FNV-1a of the bytes, as 8 hex digits.
std::string Fingerprint(const std::vector<uint8_t>& bytes) {
  uint32_t h = 2166136261u;
  for (uint8_t b : bytes) h = (h ^ b) * 16777619u;
  char text[12];
  std::snprintf(text, sizeof text, "%08X", h);
  return text;
}

std::string Point(uint8_t index, uint8_t group, uint8_t subIndex) {
  return std::to_string(index) + "." + std::to_string(group) + "." + std::to_string(subIndex);
}

std::string DatabaseDirectory() {
  return std::filesystem::path(KORVANE_SAMPLE_DATABASE).parent_path().string();
}

}  // namespace

RecordedBus::RecordedBus(const BusSetup& setup)
    : traceLog_(setup.traceLog), rxInFull_(setup.rxInFull) {
  hostcomm::SetLogSink([this](const std::string& line) { Add("host " + line); });
  bus_.UseDatabaseDirectory(DatabaseDirectory());
  bus_.Set(setup.settings);
  bus_.Set("TraceToLogFile", traceLog_ ? "1" : "0");
  // Holding the log removes what a workload before this one left of it; the
  // Windows library's log is shared with every test process beside this one.
  if (traceLog_) traceLogHold_.emplace();

  if (!bus_.Load()) {
    ADD_FAILURE() << bus_.loadError();
    return;
  }
  const std::string json =
      "{\"database\": \"" + std::string(KORVANE_SAMPLE_DATABASE) +
      "\", \"seed\": " + std::to_string(setup.simulatorSeed) +
      ", \"startTime\": \"2024-05-01T00:00:00Z\", \"baud\": " + std::to_string(setup.baud) +
      ", \"turnaroundMs\": " + std::to_string(setup.turnaroundMs) +
      ", \"units\": " + setup.unitsJson + ", \"faults\": " + setup.faultsJson + "}";
  try {
    sim_ = std::make_unique<korvane_sim::Simulator>(korvane_sim::ParseConfig(json, "."));
  } catch (const std::exception& e) {
    ADD_FAILURE() << "simulator configuration: " << e.what();
    return;
  }
  active = this;
  loop_ = hostcomm::Loop(kLoopName);
  loop_->OnWrite([this](const hostcomm::Bytes& bytes) {
    Add("tx " + Compact(bytes.data(), bytes.size()));
    sim_->Receive(bytes, korvane_sim::SimTime(hostcomm::Now()));
    PumpSimulator();
  });
  const int32_t opened = bus_.Open(kLoopName, setup.unitSlots, false);
  Add("open r" + std::to_string(opened));
  if (opened != 0) {
    ADD_FAILURE() << "OpenChannel answered " << opened;
    return;
  }
  const int32_t started = bus_.channel().Start();
  Add("start r" + std::to_string(started));
  if (started != 0) {
    ADD_FAILURE() << "InitChannel answered " << started;
    return;
  }
  // On a paced line the simulator's frames fall due on any millisecond.
  hostcomm::SetPoll(setup.baud != 0 ? 1 : 10, [this] {
    PumpSimulator();
    bus_.channel().Poll();
  });
  ok_ = true;
}

RecordedBus::~RecordedBus() {
  hostcomm::SetPoll(0, nullptr);
  if (loop_) loop_->OnWrite(nullptr);
  bus_.Close();
  requests_.clear();
  sim_.reset();
  bus_.Unload();
  hostcomm::SetLogSink(nullptr);
  active = nullptr;
}

void RecordedBus::Completed(DCB* dcb) {
  hostcomm::Request::Completed(dcb);
  if (active != nullptr) active->OnCompleted(dcb);
}

void RecordedBus::OnCompleted(DCB* dcb) {
  auto number = numbers_.find(dcb);
  if (number == numbers_.end()) {
    Add("done of a block that is no request of this run");
    return;
  }
  Tracked& t = requests_.at(number->second);
  std::string line = "done #" + std::to_string(number->second) + " r" + std::to_string(dcb->result);
  if (dcb->hostResult != 0) line += " h" + std::to_string(dcb->hostResult);
  if (dcb->auxResult != 0) line += " a" + std::to_string(dcb->auxResult);
  line += " e" + std::to_string(dcb->elapsed);
  if (t.ended) line += " AGAIN";
  if (dcb->busy != 0) line += " STILL-BUSY";
  if (dcb->commandCode == kCmdInitUnit) {
    line += " u" + std::to_string(dcb->unit);
    unitNumbers_[number->second] = dcb->unit;
  }
  if (dcb->commandCode == kCmdRead && dcb->result == 0) {
    line += " " + Value(t.request->data.data(), t.request->data.size());
  }
  t.ended = true;
  Add(line);
}

int RecordedBus::Submit(std::unique_ptr<hostcomm::Request> r, const std::string& description) {
  const int number = next_++;
  r->dcb.onComplete = &RecordedBus::Completed;
  numbers_[&r->dcb] = number;
  hostcomm::Request& request = *r;
  requests_[number].request = std::move(r);
  Add("#" + std::to_string(number) + " " + description);
  bus_.channel().Submit(request);
  Sweep();
  return number;
}

int RecordedBus::InitUnit(const std::string& address) {
  return Submit(requests::InitUnit(bus_.channel().slot(), address), "init " + address);
}

int RecordedBus::Read(int16_t unit, uint8_t index, uint8_t group, uint8_t subIndex,
                      uint8_t valueType, uint8_t flags, uint16_t dataSize) {
  return Submit(requests::Read(bus_.channel().slot(), {unit, index, group, subIndex}, valueType,
                               flags, dataSize),
                "read u" + std::to_string(unit) + " " + Point(index, group, subIndex) + " t" +
                    std::to_string(valueType) + " f" + std::to_string(flags) + " n" +
                    std::to_string(dataSize));
}

int RecordedBus::Write(int16_t unit, uint8_t index, uint8_t group, uint8_t subIndex,
                       uint8_t valueType, const hostcomm::Bytes& value, int16_t bitCount,
                       uint8_t flags) {
  return Submit(requests::Write(bus_.channel().slot(), {unit, index, group, subIndex}, valueType,
                                value, bitCount, flags),
                "write u" + std::to_string(unit) + " " + Point(index, group, subIndex) + " t" +
                    std::to_string(valueType) + " f" + std::to_string(flags) + " b" +
                    std::to_string(bitCount) + " " + Compact(value.data(), value.size()));
}

int RecordedBus::StopUnit(int16_t unit) {
  return Submit(requests::ForUnit(kCmdStopUnit, bus_.channel().slot(), unit),
                "stop u" + std::to_string(unit));
}

int RecordedBus::StatusUnit(int16_t unit) {
  return Submit(requests::ForUnit(kCmdStatusUnit, bus_.channel().slot(), unit),
                "status u" + std::to_string(unit));
}

int RecordedBus::Flush() {
  return Submit(requests::ForChannel(kCmdFlush, bus_.channel().slot()), "flush");
}

void RecordedBus::Cancel(int number) {
  auto it = requests_.find(number);
  if (it == requests_.end() || it->second.ended) {
    ADD_FAILURE() << "cancel of request #" << number << ", which is not waiting";
    return;
  }
  hostcomm::Request& r = *it->second.request;
  Add("cancel #" + std::to_string(number));
  requests::MakeCancel(r);
  bus_.channel().Submit(r);
  Add("cancelled #" + std::to_string(number) + " r" + std::to_string(r.dcb.result) + " busy" +
      std::to_string(r.dcb.busy) + " done" + std::to_string(r.completions));
  if (!r.Busy()) it->second.ended = true;
  Sweep();
}

bool RecordedBus::Waiting(int number) const {
  auto it = requests_.find(number);
  return it != requests_.end() && !it->second.ended;
}

int16_t RecordedBus::UnitOf(int number) const {
  auto it = unitNumbers_.find(number);
  return it != unitNumbers_.end() ? it->second : int16_t{-1};
}

std::vector<int> RecordedBus::WaitingRequests() const {
  std::vector<int> waiting;
  for (const auto& [number, t] : requests_) {
    if (!t.ended) waiting.push_back(number);
  }
  return waiting;
}

void RecordedBus::Sweep() {
  for (auto it = requests_.begin(); it != requests_.end();) {
    Tracked& t = it->second;
    const DCB& dcb = t.request->dcb;
    if (!t.ended && dcb.busy == 0) {
      Add("released #" + std::to_string(it->first) + " h" + std::to_string(dcb.hostResult) + " r" +
          std::to_string(dcb.result) + " done" + std::to_string(t.request->completions));
      t.ended = true;
    }
    if (t.ended) {
      // The block goes back to the heap: the driver must not touch it again.
      numbers_.erase(&t.request->dcb);
      it = requests_.erase(it);
    } else {
      ++it;
    }
  }
}

void RecordedBus::LimitWrites(int n) {
  Add("note port takes " + (n < 0 ? std::string("whole writes") : std::to_string(n) + " bytes"));
  loop_->LimitWrites(n);
}

bool RecordedBus::RaiseAlarm(const std::string& unit,
                             const std::vector<korvane_sim::PointRef>& points) {
  std::string text = "note alarm " + unit;
  for (const auto& p : points) text += " " + Point(p.index, p.group, p.subIndex);
  Add(text);
  const auto address = korvane_sim::ParseUnitAddress(unit);
  return address &&
         sim_->RaiseAlarm(address->address, points, korvane_sim::SimTime(hostcomm::Now()));
}

void RecordedBus::Advance(uint32_t ms) {
  hostcomm::Advance(ms);
  DrainTraceLog();
  Sweep();
}

void RecordedBus::Note(const std::string& text) { Add("note " + text); }

void RecordedBus::Finish() {
  Sweep();
  const StatisticsRecord s = bus_.channel().Statistics();
  for (int i = 0; i < kStatisticCount; ++i) {
    if (s.names[i] == nullptr) continue;
    Add("stat " + std::string(s.names[i]) + " " + std::to_string(s.counters[i]));
  }
  bus_.channel().Close();
  Add("closed");
  Sweep();
  for (int number : WaitingRequests()) Add("left waiting #" + std::to_string(number));
}

void RecordedBus::PumpSimulator() {
  for (const korvane_sim::Bytes& chunk : sim_->TakeOutput(korvane_sim::SimTime(hostcomm::Now()))) {
    if (rxInFull_) {
      Add("rx " + Compact(chunk.data(), chunk.size()));
    } else {
      Add("rx " + std::to_string(chunk.size()) + " bytes " + Fingerprint(chunk));
    }
    loop_->Inject(chunk);
  }
}

void RecordedBus::DrainTraceLog() {
  if (!traceLog_) return;
  std::ifstream in(trace_log::Path(), std::ios::binary);
  if (!in) return;
  in.seekg(static_cast<std::streamoff>(traceLogRead_));
  std::string line;
  while (std::getline(in, line)) {
    if (in.eof()) break;  // a line still being written
    traceLogRead_ += line.size() + 1;
    std::string text = line.size() > kTraceStampSize ? line.substr(kTraceStampSize) : line;
    if (!text.empty() && text.back() == '\r') text.pop_back();  // a Windows text line
    // The host's receive poll enters every 10 ms; its two lines would be
    // nine tenths of the trace and say only that time passed.
    if (text == "-> Cpu" || text == "<- Cpu") continue;
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%8u", hostcomm::Now());
    lines_.push_back(std::string(stamp) + " log " + text);
  }
}

void RecordedBus::Add(const std::string& event) {
  DrainTraceLog();
  char stamp[16];
  std::snprintf(stamp, sizeof stamp, "%8u", hostcomm::Now());
  lines_.push_back(std::string(stamp) + " " + event);
}

}  // namespace reference
