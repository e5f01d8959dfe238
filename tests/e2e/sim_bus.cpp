/*
 * Sets up the fixture on which a test sends requests through the driver and compares what comes
 * back with the simulator's own value. SetUp loads the driver under a virtual clock, Start puts
 * simulator and channel on the same loop port, and TakeUnits fills units_, where Read looks up
 * unit numbers, so a test needs them in that order. The poll installed by Start carries bytes
 * between the two ends. Expected and Got then turn both sides of a point into the same text for
 * one string comparison.
 */
#include "sim_bus.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace e2e {

std::string Describe(const Point& p) {
  return p.unit + " " + std::to_string(p.index) + "." + std::to_string(p.group) + "." +
         std::to_string(p.subIndex) + " flags " + std::to_string(p.flags);
}

void SimBus::SetUp() {
  hostcomm::Reset(hostcomm::ClockKind::Virtual);
  hostcomm::SetLogSink([](const std::string&) {});
  const std::filesystem::path db(KORVANE_SAMPLE_DATABASE);
  hostcomm::SetProfile("HOST", "BIN", db.parent_path().string());
  std::string error;
  driver_ = hostcomm::DriverLibrary::Load(KORVANE_DRIVER_PATH, &error);
  ASSERT_NE(driver_, nullptr) << error;
}

// The poll goes first because its callback uses line_ and channel_. After that each object goes
// before the one it was built on: the line before the simulator, the channel before the driver
// library.
void SimBus::TearDown() {
  hostcomm::SetPoll(0, nullptr);
  channel_.reset();
  line_.reset();
  sim_.reset();
  driver_.reset();
}

void SimBus::Start(const std::string& unitsJson, const std::string& faultsJson,
                   const std::map<std::string, std::string>& settings) {
  const std::string json =
      std::string("{\"database\": \"") + KORVANE_SAMPLE_DATABASE +
      "\", \"seed\": 7, \"startTime\": \"2024-05-01T00:00:00Z\", \"units\": " + unitsJson +
      ", \"faults\": " + faultsJson + "}";
  sim_ = std::make_unique<korvane_sim::Simulator>(korvane_sim::ParseConfig(json, "."));
  line_ = std::make_unique<korvane_sim::LoopAdapter>(*sim_, "e2e");
  for (const auto& [key, value] : settings) hostcomm::SetProfile("KORVANE", key, value);
  channel_ = std::make_unique<hostcomm::Channel>(*driver_, "loop:e2e", 16);
  ASSERT_EQ(channel_->openResult(), 0);
  ASSERT_EQ(channel_->Start(), 0);
  hostcomm::SetPoll(10, [this] {
    line_->Pump();
    channel_->Poll();
  });
}

// The requests are all issued before any waiting, so they share the one limit of 20000 ms.
void SimBus::TakeUnits(const std::vector<std::string>& addresses) {
  std::vector<std::unique_ptr<hostcomm::Request>> inits;
  for (const std::string& a : addresses) inits.push_back(channel_->InitUnit(a));
  ASSERT_TRUE(RunUntil(
      [&] {
        for (auto& r : inits) {
          if (r->Busy()) return false;
        }
        return true;
      },
      20000));
  for (size_t i = 0; i < addresses.size(); ++i) {
    EXPECT_EQ(Result(*inits[i]), 0) << addresses[i];
    units_[addresses[i]] = inits[i]->dcb.unit;
  }
}

bool SimBus::RunUntil(const std::function<bool()>& done, uint32_t limitMs) {
  return hostcomm::RunUntil(done, limitMs, 10);
}

namespace {

uint8_t ValueType(Form form) {
  switch (form) {
    case Form::Integer:
    case Form::Float:
      return 2;
    case Form::OnOff:
      return 1;
    default:
      return 7;
  }
}

uint16_t DataSize(Form form) {
  switch (form) {
    case Form::Integer:
    case Form::Float:
    case Form::OnOff:
      return 4;
    default:
      return 16;
  }
}

// The length is bounded by the block because a text that fills all its bytes has no closing zero.
std::string TextOf(const hostcomm::Request& r) {
  const char* text = reinterpret_cast<const char*>(r.data.data());
  return std::string(text, strnlen(text, r.data.size()));
}

}  // namespace

std::unique_ptr<hostcomm::Request> SimBus::Read(const Point& p) {
  const auto unit = units_.find(p.unit);
  EXPECT_NE(unit, units_.end()) << p.unit;
  return channel_->Read(unit->second, p.index, p.group, p.subIndex, ValueType(p.form), p.flags,
                        DataSize(p.form));
}

// Not being busy is no proof of an answer, as a flush can release a request with no completion;
// hence the check for exactly one.
void SimBus::Complete(hostcomm::Request& r, uint32_t limitMs) {
  ASSERT_TRUE(RunUntil([&] { return !r.Busy(); }, limitMs));
  EXPECT_EQ(r.completions, 1);
  EXPECT_EQ(Result(r), 0);
}

korvane_sim::Address SimBus::AddressOf(const std::string& unit) const {
  return korvane_sim::ParseUnitAddress(unit)->address;
}

// Text loses its first and last character, the quotes. From "2024-05-01T06:30:00", Date takes
// "2024-05-01" and Clock "06:30".
std::string SimBus::Expected(const Point& p) const {
  const auto value =
      sim_->Value(AddressOf(p.unit), korvane_sim::PointRef{p.index, p.group, p.subIndex});
  if (!value) return "(undefined)";
  const std::string& v = *value;
  switch (p.form) {
    case Form::Text:
      return v.size() >= 2 ? v.substr(1, v.size() - 2) : v;
    case Form::Date:
      return v.substr(0, 10);
    case Form::Clock:
      return v.substr(11, 5);
    default:
      return v;
  }
}

std::string SimBus::Got(const Point& p, const hostcomm::Request& r) {
  char text[32];
  switch (p.form) {
    case Form::Integer: {
      uint32_t v;
      std::memcpy(&v, r.data.data(), 4);
      return std::to_string(v);
    }
    case Form::Float: {
      float v;
      std::memcpy(&v, r.data.data(), 4);
      std::snprintf(text, sizeof text, "%.2f", v);
      return text;
    }
    // Only the first two of the four bytes requested count. A value such as 1 becomes "?1", which
    // matches neither state and so fails the comparison.
    case Form::OnOff: {
      uint16_t v;
      std::memcpy(&v, r.data.data(), 2);
      return v == 0xFFFF ? "on" : v == 0 ? "off" : "?" + std::to_string(v);
    }
    default:
      return TextOf(r);
  }
}

}  // namespace e2e
