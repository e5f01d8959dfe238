// The inside of the Simulator, shared by the files that handle requests,
// alarm events, dynamics and the control channel.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvane_sim/frame_codec.h"
#include "korvane_sim/frame_log.h"
#include "korvane_sim/random.h"
#include "korvane_sim/simulator.h"
#include "output_queue.h"
#include "unit_state.h"

namespace korvane_sim {

// A point with dynamics or a dead band.
struct LivePoint {
  size_t unit = 0;
  PointRef ref;
  const Parameter* parameter = nullptr;
  std::optional<double> deadband;
  std::optional<PointDynamics> dynamics;
  std::optional<Random> random;
  double state = 0;  // the dynamics' value, kept finer than the record holds it
  Bytes reported;    // the record as last reported by an alarm event (or written)
};

// Kind byte of an event record.
inline constexpr uint8_t kEventChange = 1;
inline constexpr uint8_t kEventCommanded = 2;
inline constexpr size_t kEventRecordSize = 16;

struct Simulator::Impl {
  Impl(Config config, Database database);

  // Line
  // Bytes from the driver as they have arrived whole at the unit's end.
  void Feed(std::span<const uint8_t> bytes, SimTime now);
  // Feeds what has come in over a paced line by now.
  void FeedArrived(SimTime now);
  void HandleFrame(const ReceivedFrame& frame, SimTime now);
  void HandlePacket(const Packet& request, SimTime now);
  void Log(const std::string& line) const {
    if (log) log(line);
  }
  // A frame from the driver, described.
  void LogFrame(SimTime now, const ReceivedFrame& frame);
  void Note(SimTime now, const std::string& text) const;
  void SendLinkAck(UnitState& unit, uint8_t sequence, SimTime now);
  // Sends one data packet with the next sequence number, through the faults
  // of the outgoing direction.
  void SendPacket(UnitState& unit, Packet packet, SimTime now);
  // Splits data into packets of at most 111 bytes with continuation bytes.
  std::vector<Packet> MessagePackets(const Packet& header, const Bytes& data) const;
  void SendMessage(UnitState& unit, const Packet& header, const Bytes& data, SimTime now);
  void CountFault(UnitState& unit, const Fault& fault, SimTime now, const std::string& what);

  // Requests
  bool VariantAccepted(UnitState& unit, const Packet& request, SimTime now);
  Packet ReplyHeader(const UnitState& unit, const Packet& request) const;
  void Reply(UnitState& unit, const Packet& request, const Bytes& data, SimTime now);
  void ReplyUndefined(UnitState& unit, const Packet& request, SimTime now);
  void ReadOne(UnitState& unit, const Packet& request, SimTime now);
  void ReadUnitBlock(UnitState& unit, const Packet& request, SimTime now);
  void ScanList(UnitState& unit, const Packet& request, SimTime now);
  void WriteOne(UnitState& unit, const Packet& request, SimTime now);
  void WriteUnitBlock(UnitState& unit, const Packet& request, SimTime now);
  void AlarmAcknowledged(UnitState& unit, const Packet& ack, SimTime now);
  // After the driver wrote a point: dynamics go on from the written value and
  // the dead band measures from it.
  void Written(size_t unit, PointRef ref);

  // Values, dynamics, alarm events
  void ApplyInitialValues();
  void Tick(SimTime at);
  // Points of this unit that moved beyond their dead band, noted as reported.
  std::vector<PointRef> CheckDeadbands(size_t unit);
  bool SendAlarm(UnitState& unit, const std::vector<std::pair<PointRef, uint8_t>>& records,
                 SimTime now);
  void ResendAlarms(SimTime now);
  int64_t WallSeconds(SimTime now) const { return epoch + now.count() / 1000; }

  UnitState* FindUnit(Address address);
  size_t IndexOf(const UnitState& unit) const;

  Config config;
  Database db;
  // Describes the frames of the log, with the points' texts and values; made
  // when the first log is set, as only the log reads it (a simulator that
  // never logs, as one per fuzz input, does without).
  std::unique_ptr<korvane_decode::ParameterTable> decodeTable;
  std::unique_ptr<korvane_decode::Describer> describer;
  std::vector<UnitState> units;
  std::vector<LivePoint> points;
  FaultSet faults;
  FrameDecoder decoder;
  OutputQueue output;
  // What the driver wrote, on its way over a paced line: each piece is taken
  // in when its last byte has arrived, the pieces one after the other.
  struct Arriving {
    Micros at;
    Bytes bytes;
  };
  std::deque<Arriving> input;
  Micros inputFree{0};  // when the line from the driver is free again
  LineCounters line;
  std::function<void(const std::string&)> log;
  uint8_t sharedSequence = 0;
  std::map<uint8_t, size_t> sentBy;  // sequence -> unit, for link acknowledgements
  Address driver;
  int64_t epoch = 0;
  SimTime nextTick{0};
  SimTime lastNow{0};
};

}  // namespace korvane_sim
