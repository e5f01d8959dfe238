// A loaded driver in virtual time, with a unit-type database that the
// channel open can load, and the helpers the entry and channel tests share.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hostcomm/host.h"
#include "records/channel_state.h"
#include "support/loaded_channel.h"

// A copy of a field of a packed host record: the test macros take their
// arguments by reference, which a packed field cannot give.
template <typename T>
T V(T value) {
  return value;
}

// Writes a one-row korvane.dbf into dir.
void WriteUnitTypeDatabase(const std::string& dir);
std::string WorkingDirectory();

class DriverTest : public fixture::LoadedFixture {
 protected:
  void SetUp() override;
  void TearDown() override;
  const hostcomm::DriverLibrary& driver() const { return *driver_; }
  // Hands a request to Driver.
  void Call(hostcomm::Request& r) const { driver_->Call(&r.dcb); }
};

// A channel opened with a request the test builds itself, so that the test
// sees the channel block the driver laid its state into. Closed on
// destruction when the open succeeded.
struct RawChannel {
  // The block is longer than the driver declares, so that a test can see
  // that nothing beyond the declared size is written.
  static constexpr size_t kGuardBytes = 16;
  static constexpr uint8_t kGuardFill = 0xA5;

  RawChannel(const hostcomm::DriverLibrary& driver, const std::string& port, int16_t units = 4);
  ~RawChannel();
  RawChannel(const RawChannel&) = delete;
  RawChannel& operator=(const RawChannel&) = delete;

  ChannelState* state() { return reinterpret_cast<ChannelState*>(block.data()); }
  int32_t result() const { return open->dcb.result; }
  int16_t slot() const { return open->dcb.channel; }
  bool opened() const { return result() == 0; }
  void Close();

  const hostcomm::DriverLibrary& driver;
  std::vector<uint8_t> block;
  std::vector<UnitRecord> units;
  std::unique_ptr<hostcomm::Request> open;
  bool closed = false;
};

// The OpenChannel data area for a port name.
void FillOpenParameters(hostcomm::Request& r, void* block, UnitRecord* units, int16_t unitCount,
                        const std::string& port);

// A host service that forwards to the host stand-in's and records the timer
// calls, optionally refusing one TimerCreate.
namespace spy {
struct TimerCreate {
  int16_t channel;
  TimerFunction fn;
  int16_t id;
};
struct TimerStart {
  int16_t id;
  int32_t ms;
};
struct Calls {
  std::vector<TimerCreate> creates;
  std::vector<TimerStart> starts;
  std::vector<int16_t> stops;
  int refuseCreate = 0;  // the n-th TimerCreate (from 1) answers -1; 0: none
};
Calls& Recorded();
int32_t Service(int32_t code, ...);
// Command 0 with the given service (null: no service at all).
void HandOver(const hostcomm::DriverLibrary& driver, HostService service);
}  // namespace spy
