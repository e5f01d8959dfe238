#include "driver_fixture.h"

#include <unistd.h>

#include <cstdarg>
#include <cstring>

#include "hostcomm/requests.h"
#include "support/service_forwarding.h"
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
  const std::string dir = WorkingDirectory();
  WriteUnitTypeDatabase(dir);
  UseDatabaseDirectory(dir);
  spy::Recorded() = spy::Calls{};
  ASSERT_TRUE(Load()) << loadError();
}

void DriverTest::TearDown() { driver_.reset(); }

void FillOpenParameters(hostcomm::Request& r, void* block, UnitRecord* units, int16_t unitCount,
                        const std::string& port) {
  const auto built = hostcomm::requests::OpenChannel(block, units, unitCount, port);
  ASSERT_NE(built, nullptr) << port;
  ASSERT_GE(r.data.size(), sizeof(OpenParameters));
  std::memcpy(r.data.data(), built->data.data(), sizeof(OpenParameters));
}

RawChannel::RawChannel(const hostcomm::DriverLibrary& d, const std::string& port, int16_t unitCount)
    : driver(d),
      block(kChannelBlockSize + kGuardBytes, kGuardFill),
      units(static_cast<size_t>(unitCount)),
      open(hostcomm::requests::OpenChannel(block.data(), units.data(), unitCount, port)) {
  driver.Call(&open->dcb);
}

RawChannel::~RawChannel() {
  if (opened() && !closed) Close();
}

void RawChannel::Close() {
  driver.Call(&hostcomm::requests::ForChannel(kCmdCloseChannel, slot())->dcb);
  closed = true;
}

namespace spy {

Calls& Recorded() {
  static Calls calls;
  return calls;
}

// Records the timer calls, then forwards each service to the host.
int32_t Service(int32_t code, ...) {
  Calls& calls = Recorded();
  va_list args;
  va_start(args, code);
  va_list seen;
  va_copy(seen, args);
  int32_t result = 0;
  switch (code) {
    case kSvcTimerCreate: {
      const int channel = va_arg(seen, int);
      const TimerFunction fn = va_arg(seen, TimerFunction);
      const bool refuse = static_cast<int>(calls.creates.size()) + 1 == calls.refuseCreate;
      result = refuse ? -1 : ForwardToHost(code, args);
      calls.creates.push_back({static_cast<int16_t>(channel), fn, static_cast<int16_t>(result)});
      break;
    }
    case kSvcTimerStart: {
      const int id = va_arg(seen, int);
      const int32_t ms = va_arg(seen, int32_t);
      calls.starts.push_back({static_cast<int16_t>(id), ms});
      result = ForwardToHost(code, args);
      break;
    }
    case kSvcTimerStop:
      calls.stops.push_back(static_cast<int16_t>(va_arg(seen, int)));
      result = ForwardToHost(code, args);
      break;
    default:
      result = ForwardToHost(code, args);
      break;
  }
  va_end(seen);
  va_end(args);
  return result;
}

void HandOver(const hostcomm::DriverLibrary& driver, HostService service) {
  auto r = hostcomm::requests::HandOver(service);
  driver.Call(&r->dcb);
  ASSERT_EQ(V(r->dcb.result), 0);
  ASSERT_EQ(r->completions, 1);
}

}  // namespace spy
