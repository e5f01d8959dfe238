// One simulated unit: its address, the raw blocks of every index and group it
// holds, its counters, sequence and alarm bookkeeping.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "korvane_sim/config.h"
#include "korvane_sim/counters.h"
#include "korvane_sim/database.h"
#include "korvane_sim/packet.h"
#include "korvane_sim/point_ref.h"
#include "korvane_sim/simulator.h"

namespace korvane_sim {

// Where a point's raw bytes are.
struct Location {
  std::span<uint8_t> record;
  const Parameter* parameter = nullptr;  // null for a whole block
};

struct PendingAlarm {
  std::vector<Packet> packets;  // sequence numbers filled in at each sending
  SimTime sentAt{0};
  uint32_t resends = 0;
};

class UnitState {
 public:
  UnitState(const ConfiguredUnit& def, const Database& db);

  Address address() const { return def_.address.address; }
  const UnitAddress& unitAddress() const { return def_.address; }
  uint32_t groups() const { return def_.groups; }
  uint8_t ExpectedVariant() const { return def_.address.gMark ? kVariantG : kVariantPlain; }
  // The index that a unit-block request or write carries for this unit.
  uint8_t UnitBlockWireIndex() const { return def_.address.gMark ? 1 : 0xFF; }

  // Null when the unit does not define the point. Index 128, the unit's own
  // block, is found whatever group is named.
  std::optional<Location> Locate(PointRef point);
  std::optional<Location> Locate(PointRef point) const;

  UnitCounters counters;
  // From the end of a request on the line to the start of the answer.
  SimTime turnaround{0};
  uint8_t sequence = 0;
  uint8_t nextReference = 0;
  std::map<uint8_t, PendingAlarm> pendingAlarms;  // by reference

 private:
  bool Undefined(PointRef point) const;

  // Where one block lies in storage_.
  struct Block {
    uint16_t key;  // index * 256 + group
    size_t offset;
    size_t size;
  };

  ConfiguredUnit def_;
  const Database& db_;
  // Every block of the unit in one buffer, made at construction and never
  // grown, so that a Location stays valid; blocks_ in key order.
  std::vector<Block> blocks_;
  Bytes storage_;
};

// Sequence numbers run 17..255 and wrap to 17.
uint8_t NextSequence(uint8_t& counter);

}  // namespace korvane_sim
