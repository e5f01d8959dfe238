// The scan's quick look at a line: one read of the unit block per address,
// framed as the driver frames it (libs/bus) and sent by the poller itself on
// the bare port, before the driver opens it. No resends and no cache: an
// address that stays silent for the probe's time-out is asked once more,
// then counted absent; the units that answered are taken into use through
// the driver afterwards.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "korvane_bus/framing.h"
#include "korvane_decode/frame.h"

namespace poll {

struct BusAddress {
  uint8_t network = 0;
  uint8_t node = 0;
  bool g = false;
};

// "1:2", "1:2g"; false for anything else (node above 127, network above 255).
bool ParseBusAddress(const std::string& text, BusAddress* out);

// The read of the unit block (command 0x72) to unit from own, as the driver
// sends it: index 1 for a unit with the g mark, else 0xFF.
korvane_bus::Bytes UnitBlockRead(uint8_t sequence, const BusAddress& unit, const BusAddress& own);

// The sequence number after sequence: 17 to 255, then 17 again.
uint8_t NextSequence(uint8_t sequence);

// Watches the bytes from the line for one unit's reply to the probe.
class ProbeReply {
 public:
  ProbeReply(const BusAddress& unit, const BusAddress& own) : unit_(unit), own_(own) {}
  // Bytes from the line; the link acknowledgement of every data packet
  // addressed to us is appended to acks, as the driver would answer it.
  void Feed(std::span<const uint8_t> bytes, korvane_bus::Bytes* acks);
  // A reply of the unit block came from the unit, with its variant.
  bool Answered() const { return answered_; }

 private:
  BusAddress unit_;
  BusAddress own_;
  korvane_decode::FrameCutter cutter_;
  bool answered_ = false;
};

// What the probe found for one address.
struct ProbeOutcome {
  std::string address;
  bool answered = false;
  int tries = 0;     // reads sent
  uint32_t ms = 0;   // host time from the first read to the answer or the give-up
  std::string time;  // the time stamp of that end
};

}  // namespace poll
