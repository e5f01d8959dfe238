// The driver (the built library, loaded by the host stand-in) on a loop port
// with the controller simulator behind it as a real line: paced at a baud
// rate in both directions, each unit answering after a turnaround, all in
// virtual time. Counts what goes over the line, so that a run can be set
// against the time the bytes themselves need.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hostcomm/host.h"
#include "korvane_sim/frame_codec.h"
#include "korvane_sim/loop_adapter.h"
#include "korvane_sim/simulator.h"

namespace busbench {

struct LineSetup {
  int points = 1000;  // scan-list points of index 1, spread over the units
  int units = 40;
  uint32_t baud = 115200;
  uint32_t turnaroundMs = 2;
  std::map<std::string, std::string> settings;  // [KORVANE]
};

// One frame on the line: when it was handed over, its bytes as framed, and
// for a data packet its command, index and the parameters it asks for.
struct Frame {
  uint32_t at;
  size_t bytes;
  bool data;  // false: a link acknowledgement
  int parameters;
  uint8_t command;
  uint8_t index;
};

class BusLine {
 public:
  explicit BusLine(const LineSetup& setup);
  ~BusLine();
  BusLine(const BusLine&) = delete;
  BusLine& operator=(const BusLine&) = delete;
  // Empty when the line is up; otherwise why not.
  const std::string& error() const { return error_; }

  // InitUnit of every unit, then a read of every point, until all answered.
  bool TakeUnitsAndReadAll(uint32_t limitMs);
  // A read of a point no read asked for yet (index 12 of unit k's group g);
  // runs until it is answered.
  std::unique_ptr<hostcomm::Request> ReadAndWait(int unit, uint8_t group, uint32_t limitMs);
  // Runs the host (virtual time, the receive poll every millisecond) until
  // done() or limitMs passed; true when done() became true.
  // done() is asked every stepMs.
  bool RunUntil(const std::function<bool()>& done, uint32_t limitMs, uint32_t stepMs = 1000);

  const std::vector<Frame>& sent() const { return sent_; }          // by the driver
  const std::vector<Frame>& received() const { return received_; }  // by the units
  uint64_t bytesOut() const { return bytesOut_; }                   // the driver's writes
  uint64_t bytesIn() const { return bytesIn_; }                     // what the units sent
  int elements() const { return setup_.points + setup_.units; }
  // Line time of this many bytes, ms, ten bits a byte.
  double LineMs(uint64_t bytes) const;
  uint32_t turnaroundMs() const { return setup_.turnaroundMs; }

 private:
  void Tap(bool written, const uint8_t* bytes, size_t count);

  LineSetup setup_;
  std::string error_;
  std::string dbDir_;
  std::unique_ptr<korvane_sim::Simulator> sim_;
  std::unique_ptr<hostcomm::DriverLibrary> driver_;
  std::unique_ptr<hostcomm::Channel> channel_;
  std::unique_ptr<korvane_sim::LoopAdapter> adapter_;
  std::vector<int16_t> unitNumbers_;
  korvane_sim::FrameDecoder written_;
  korvane_sim::FrameDecoder read_;
  std::vector<Frame> sent_;
  std::vector<Frame> received_;
  uint64_t bytesOut_ = 0;
  uint64_t bytesIn_ = 0;
};

}  // namespace busbench
