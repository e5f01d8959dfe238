#include "driver_fixture.h"

#include <unistd.h>

#include <cstdarg>
#include <cstring>

#include "support/unit_type_database.h"

std::string WorkingDirectory() {
  char buffer[4096];
  return getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string(".");
}

void WriteUnitTypeDatabase(const std::string& dir) {
  // Index 12: sub-index 0 with data type 1 and its address template.
  ASSERT_TRUE(WriteUnitTypeDatabase(dir, {{12, 0, 1, 3, "AB%U.%U"}})) << dir;
}

void DriverTest::SetUp() {
  hostcomm::Reset();
  hostcomm::SetLogSink([](const std::string&) {});
  const std::string dir = WorkingDirectory();
  WriteUnitTypeDatabase(dir);
  hostcomm::SetProfile("HOST", "BIN", dir);
  spy::Recorded() = spy::Calls{};
  std::string error;
  driver_ = hostcomm::DriverLibrary::Load(KORVANE_DRIVER_PATH, &error);
  ASSERT_NE(driver_, nullptr) << error;
}

void DriverTest::TearDown() { driver_.reset(); }

void FillOpenParameters(hostcomm::Request& r, void* block, UnitRecord* units, int16_t unitCount,
                        const std::string& port) {
  OpenParameters p{};
  p.unitCount = unitCount;
  p.channelBlock = block;
  p.unitTable = units;
  std::strncpy(p.portName, port.c_str(), kPortNameMax - 1);
  ASSERT_GE(r.data.size(), sizeof p);
  std::memcpy(r.data.data(), &p, sizeof p);
}

RawChannel::RawChannel(const hostcomm::DriverLibrary& d, const std::string& port, int16_t unitCount)
    : driver(d),
      block(kChannelBlockSize + kGuardBytes, kGuardFill),
      units(static_cast<size_t>(unitCount)),
      open(std::make_unique<hostcomm::Request>(kCmdOpenChannel, 0, sizeof(OpenParameters))) {
  FillOpenParameters(*open, block.data(), units.data(), unitCount, port);
  driver.Call(&open->dcb);
}

RawChannel::~RawChannel() {
  if (opened() && !closed) Close();
}

void RawChannel::Close() {
  hostcomm::Request r(kCmdCloseChannel, slot(), 0);
  driver.Call(&r.dcb);
  closed = true;
}

namespace spy {

Calls& Recorded() {
  static Calls calls;
  return calls;
}

// Forwards each service with the arguments its code carries.
int32_t Service(int32_t code, ...) {
  const HostService host = hostcomm::ServiceFunction();
  Calls& calls = Recorded();
  va_list args;
  va_start(args, code);
  int32_t result = 0;
  switch (code) {
    case kSvcTimerCreate: {
      const int channel = va_arg(args, int);
      const TimerFunction fn = va_arg(args, TimerFunction);
      const bool refuse = static_cast<int>(calls.creates.size()) + 1 == calls.refuseCreate;
      result = refuse ? -1 : host(code, channel, fn);
      calls.creates.push_back({static_cast<int16_t>(channel), fn, static_cast<int16_t>(result)});
      break;
    }
    case kSvcTimerStart: {
      const int id = va_arg(args, int);
      const int32_t ms = va_arg(args, int32_t);
      calls.starts.push_back({static_cast<int16_t>(id), ms});
      result = host(code, id, ms);
      break;
    }
    case kSvcTimerStop: {
      const int id = va_arg(args, int);
      calls.stops.push_back(static_cast<int16_t>(id));
      result = host(code, id);
      break;
    }
    case kSvcTimeNow:
      result = host(code);
      break;
    case kSvcTimeElapsed: {
      const int32_t zero = va_arg(args, int32_t);
      const int32_t stamp = va_arg(args, int32_t);
      result = host(code, zero, stamp);
      break;
    }
    case kSvcDbOpen: {
      int16_t* handle = va_arg(args, int16_t*);
      const int mode = va_arg(args, int);
      const char* path = va_arg(args, const char*);
      result = host(code, handle, mode, path);
      break;
    }
    case kSvcDbRecordCount: {
      const int handle = va_arg(args, int);
      int32_t* count = va_arg(args, int32_t*);
      result = host(code, handle, count);
      break;
    }
    case kSvcDbGetField: {
      const int handle = va_arg(args, int);
      const char* field = va_arg(args, const char*);
      const char** text = va_arg(args, const char**);
      result = host(code, handle, field, text);
      break;
    }
    case kSvcDbClose:
    case kSvcDbFirst:
    case kSvcDbNext: {
      const int handle = va_arg(args, int);
      result = host(code, handle);
      break;
    }
    default:
      ADD_FAILURE() << "the driver asked for service code " << code;
      result = -1;
      break;
  }
  va_end(args);
  return result;
}

void HandOver(const hostcomm::DriverLibrary& driver, HostService service) {
  hostcomm::Request r(kCmdHandOver, 0, sizeof(HostService));
  std::memcpy(r.data.data(), &service, sizeof service);
  driver.Call(&r.dcb);
  ASSERT_EQ(V(r.dcb.result), 0);
  ASSERT_EQ(r.completions, 1);
}

}  // namespace spy
