// A stand-in driver library for the host's own tests: it records what the
// host's helpers hand it, answers in the simplest way, and uses the host's
// services the way the real driver does. Built without the host library:
// everything it needs comes through the service callback.
#include "fake_driver.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

FakeDriverRecord record;
HostService service;

DriverInfo MakeInfo() {
  DriverInfo info{};
  info.channelBlockSize = 100;
  info.unitRecordSize = sizeof(UnitRecord);
  info.pollInterval = 250;
  std::strcpy(info.title, "Fake driver");
  return info;
}
const DriverInfo info = MakeInfo();
const char* const names[kStatisticCount] = {"First", "Second"};

void OnTimer(int16_t channel) { record.timerChannel = channel; }

void Complete(DCB* r, int32_t result) {
  r->result = result;
  r->busy = 0;
  if (r->onComplete != nullptr) r->onComplete(r);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int DriverLibraryAttach(void) {
  ++record.attaches;
  return std::getenv("FAKE_DRIVER_REFUSE") == nullptr ? 1 : 0;
}

extern "C" __attribute__((visibility("default"))) void DriverLibraryDetach(void) {
  ++record.detaches;
}

extern "C" __attribute__((visibility("default"))) FakeDriverRecord* FakeDriverRecordOf(void) {
  return &record;
}

extern "C" __attribute__((visibility("default"))) void Driver(DCB* r) {
  r->busy = 1;
  record.last = *r;
  switch (r->commandCode) {
    case kCmdHandOver:
      std::memcpy(&service, r->data, sizeof service);
      record.service = service;
      Complete(r, 0);
      break;
    case kCmdDriverInfo: {
      const DriverInfo* p = &info;
      std::memcpy(r->data, &p, sizeof p);
      Complete(r, 0);
      break;
    }
    case kCmdOpenChannel: {
      std::memcpy(&record.open, r->data, sizeof record.open);
      r->channel = 5;
      // A timer that fires into this library: the host must forget it when
      // the library goes.
      const auto id = static_cast<int16_t>(service(kSvcTimerCreate, 5, OnTimer));
      service(kSvcTimerStart, id, 1000);
      Complete(r, 0);
      break;
    }
    case kCmdInitUnit: {
      UnitParameters p;
      std::memcpy(&p, r->data, sizeof p);
      std::strncpy(record.address, p.addressText, sizeof record.address - 1);
      break;  // stays busy, as a unit waiting for its reply
    }
    case kCmdRead:
    case kCmdWrite:
      std::memcpy(record.data, r->data, r->dataLength < sizeof record.data ? r->dataLength : 0);
      break;  // stays busy
    case kCmdStatistics: {
      StatisticsRecord s{};
      s.counters[3] = r->unit;  // shows the reset flag the host sent
      std::memcpy(s.names, names, sizeof names);
      std::memcpy(r->data, &s, sizeof s);
      Complete(r, 0);
      break;
    }
    case kCmdDebugOutput: {
      DebugFunction fn;
      std::memcpy(&fn, &r->onComplete, sizeof fn);
      r->busy = 0;
      if (fn != nullptr) {
        // Data and texts valid only during the call: overwritten right after.
        char text[32] = "Packet from korvane: 001:002";
        uint8_t bytes[3] = {0x10, 0x1F, static_cast<uint8_t>(r->unit)};
        fn(text, bytes, sizeof bytes);
        fn(text, text, 0);
        std::memset(text, 'x', sizeof text - 1);
        std::memset(bytes, 0, sizeof bytes);
      }
      break;
    }
    default:
      Complete(r, 0);
      break;
  }
}
