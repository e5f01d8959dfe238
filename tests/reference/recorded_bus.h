// The driver, loaded by the host stand-in, on a loop port with the controller
// simulator at its far end, in virtual time, with every event written down
// as one line of text:
//
//   time ms, then
//   tx HEX                      bytes the port took from the driver
//   rx HEX                      bytes the simulator sent to the driver
//   rx 112 bytes 5A1F03C2       the same, as length and FNV-1a fingerprint
//   #7 read u2 1.0.3 t2 f2 n4   a request handed to Driver (#7: its number)
//   done #7 r0 e250 41A80000    its completion: result, elapsed, value bytes
//                               (trailing zero bytes as ~N: 3231~14)
//   released #7 h8194 r0        a request given back without a completion
//   cancel #7                   command 7 on a waiting request
//   cancelled #7 r0 busy0 done0 what it left in the block
//   log -> ReadDCB              a line of the driver's trace log (no stamp;
//                               the receive poll's "-> Cpu"/"<- Cpu" left out)
//   note TEXT                   what the workload does next
//   host TEXT                   what the host stand-in logged
//   stat Name value             the statistics, at the end
//
// Nothing in a line depends on the wall clock or on where a block lives.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "hostcomm/host.h"
#include "korvane_sim/simulator.h"
#include "support/loaded_channel.h"
#include "support/trace_log.h"

namespace reference {

struct BusSetup {
  std::string unitsJson;                        // the simulator's "units"
  std::string faultsJson;                       // the simulator's "faults"
  uint32_t simulatorSeed = 7;                   // decides every fault
  std::map<std::string, std::string> settings;  // [KORVANE]
  int16_t unitSlots = 16;
  bool traceLog = false;  // the trace log's lines go into the trace too
  // false: what the simulator sends is written as its length and a
  // fingerprint, for workloads whose replies would fill the trace.
  bool rxInFull = true;
  // The simulator's line: 0 and 0 deliver every frame at once; a baud rate
  // paces both directions, and the host then polls every millisecond.
  uint32_t baud = 0;
  uint32_t turnaroundMs = 0;
};

class RecordedBus {
 public:
  // Loads the driver, starts the simulator, opens and starts the channel.
  // Failures are reported through gtest; ok() tells whether to go on.
  explicit RecordedBus(const BusSetup& setup);
  ~RecordedBus();
  RecordedBus(const RecordedBus&) = delete;
  RecordedBus& operator=(const RecordedBus&) = delete;
  bool ok() const { return ok_; }

  // Each hands a request to Driver and gives its number.
  int InitUnit(const std::string& address);
  int Read(int16_t unit, uint8_t index, uint8_t group, uint8_t subIndex, uint8_t valueType,
           uint8_t flags, uint16_t dataSize);
  int Write(int16_t unit, uint8_t index, uint8_t group, uint8_t subIndex, uint8_t valueType,
            const hostcomm::Bytes& value, int16_t bitCount, uint8_t flags);
  int StopUnit(int16_t unit);
  int StatusUnit(int16_t unit);
  int Flush();
  // Command 7 on a request that is still waiting.
  void Cancel(int number);

  bool Waiting(int number) const;  // handed over, not yet ended
  // The unit number InitUnit gave (the request's unit field once answered).
  int16_t UnitOf(int number) const;
  std::vector<int> WaitingRequests() const;  // in number order

  // The port takes only the first n bytes of each write (-1: all).
  void LimitWrites(int n);
  bool RaiseAlarm(const std::string& unit, const std::vector<korvane_sim::PointRef>& points);
  void Advance(uint32_t ms);
  void Note(const std::string& text);
  // The statistics as stat lines, then CloseChannel.
  void Finish();

  const std::vector<std::string>& lines() const { return lines_; }

 private:
  struct Tracked {
    std::unique_ptr<hostcomm::Request> request;
    bool ended = false;
  };
  static void Completed(DCB* dcb);
  int Submit(std::unique_ptr<hostcomm::Request> r, const std::string& description);
  void OnCompleted(DCB* dcb);
  // Notes requests given back without a completion and frees ended ones.
  void Sweep();
  void PumpSimulator();
  void DrainTraceLog();
  void Add(const std::string& event);

  bool ok_ = false;
  bool traceLog_ = false;
  bool rxInFull_ = true;
  size_t traceLogRead_ = 0;
  std::optional<trace_log::Hold> traceLogHold_;
  fixture::LoadedChannel bus_;
  std::unique_ptr<korvane_sim::Simulator> sim_;
  std::shared_ptr<hostcomm::LoopEnd> loop_;
  std::map<int, Tracked> requests_;  // by number
  std::unordered_map<const DCB*, int> numbers_;
  std::map<int, int16_t> unitNumbers_;
  int next_ = 1;
  std::vector<std::string> lines_;
};

}  // namespace reference
