// The Simulator's line side: frames in, link acknowledgements, packets out
// through the faults, timing.
#include "korvane_sim/simulator.h"

#include <algorithm>

#include "korvane_sim/frame_log.h"
#include "simulator_impl.h"

namespace korvane_sim {
namespace {

Micros ToMicros(SimTime t) { return std::chrono::duration_cast<Micros>(t); }

SimTime CeilMillis(Micros t) { return std::chrono::ceil<SimTime>(t); }

// The raw blocks the units would hold: one of index 128 each, one of every
// other index for each group.
void CheckUnitBlocks(const Config& config, const Database& db) {
  uint64_t unitBlock = 0;
  uint64_t groupBlocks = 0;
  for (const auto& [index, layout] : db.indices()) {
    (index == kUnitBlockIndex ? unitBlock : groupBlocks) += layout.blockSize;
  }
  uint64_t bytes = 0;
  for (const ConfiguredUnit& u : config.units)
    bytes += unitBlock + uint64_t{u.groups} * groupBlocks;
  if (bytes > kMaxUnitBlockBytes) {
    throw ConfigError("units: their blocks would take " + std::to_string(bytes) +
                      " bytes of this database, more than the " +
                      std::to_string(kMaxUnitBlockBytes) +
                      " the simulator holds: give fewer units or groups");
  }
}

int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

Simulator::Impl::Impl(Config cfg, Database database)
    : config(std::move(cfg)),
      db(std::move(database)),
      faults(config.seed),
      output(config.baud),
      driver(config.driverAddress),
      epoch(config.startTime ? *config.startTime : NowSeconds()),
      nextTick(config.tickMs) {
  units.reserve(config.units.size());
  for (const ConfiguredUnit& def : config.units) {
    units.emplace_back(def, db);
    units.back().turnaround = SimTime(def.turnaroundMs.value_or(config.turnaroundMs));
  }
  for (const FaultRule& f : config.faults) faults.Add(f);
  ApplyInitialValues();
}

UnitState* Simulator::Impl::FindUnit(Address address) {
  for (UnitState& u : units) {
    if (u.address() == address) return &u;
  }
  return nullptr;
}

size_t Simulator::Impl::IndexOf(const UnitState& unit) const {
  return static_cast<size_t>(&unit - units.data());
}

void Simulator::Impl::LogFrame(SimTime now, const ReceivedFrame& frame) {
  if (log) log(LogLine(ToMicros(now), false, frame.raw, DescribeFrame(*describer, frame)));
}

void Simulator::Impl::Note(SimTime now, const std::string& text) const {
  if (!log) return;
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%11.3f", static_cast<double>(now.count()) / 1e3);
  log(std::string(stamp) + " --- " + text);
}

void Simulator::Impl::CountFault(UnitState& unit, const Fault& fault, SimTime now,
                                 const std::string& what) {
  ++unit.counters.faults[std::string(FaultName(fault.def().kind))];
  Note(now, "fault " + std::string(FaultName(fault.def().kind)) + " (" + ToString(unit.address()) +
                "): " + what);
}

void Simulator::Impl::HandleFrame(const ReceivedFrame& frame, SimTime now) {
  ++line.framesIn;
  switch (frame.status) {
    case ReceivedFrame::Status::BadChecksum:
      ++line.badChecksum;
      LogFrame(now, frame);
      return;
    case ReceivedFrame::Status::Damaged:
      ++line.damaged;
      LogFrame(now, frame);
      return;
    case ReceivedFrame::Status::TooShort:
      ++line.tooShort;
      LogFrame(now, frame);
      return;
    case ReceivedFrame::Status::Good:
      break;
  }
  LogFrame(now, frame);
  const ParsedBody parsed = ParseBody(frame.body);
  if (const auto* ack = std::get_if<LinkAck>(&parsed)) {
    const auto it = sentBy.find(ack->sequence);
    if (it == sentBy.end()) {
      ++line.linkAcksUnmatched;
    } else {
      ++units[it->second].counters.linkAcksReceived;
      sentBy.erase(it);
    }
    return;
  }
  if (std::holds_alternative<MalformedBody>(parsed)) {
    ++line.malformed;
    return;
  }
  HandlePacket(std::get<Packet>(parsed), now);
}

void Simulator::Impl::HandlePacket(const Packet& p, SimTime received) {
  UnitState* unit = FindUnit(p.destination);
  if (!unit) {
    // A device on a real bus ignores what is not addressed to it, and so
    // does not acknowledge it either.
    ++line.unknownAddress;
    Note(received, "no unit at " + ToString(p.destination) + ": ignored");
    return;
  }
  // The unit takes the request in and answers it (acknowledgement first)
  // after its turnaround.
  const SimTime now = received + unit->turnaround;
  const Address a = unit->address();
  ++unit->counters.requests[p.command];
  if (const Fault* f = faults.Strike(FaultKind::Silent, Direction::In, a)) {
    CountFault(*unit, *f, now, "request ignored");
    return;
  }
  if (const Fault* f = faults.Strike(FaultKind::Drop, Direction::In, a)) {
    CountFault(*unit, *f, now, "request lost");
    return;
  }
  if (const Fault* f = faults.Strike(FaultKind::Corrupt, Direction::In, a)) {
    CountFault(*unit, *f, now, "request received with a bad checksum");
    return;
  }
  driver = p.source;
  if (const Fault* f = faults.Strike(FaultKind::NoAck, Direction::In, a)) {
    CountFault(*unit, *f, now, "link acknowledgement withheld");
  } else {
    SendLinkAck(*unit, p.sequence, now);
  }
  switch (p.command) {
    case command::kReadOne:
      ReadOne(*unit, p, now);
      break;
    case command::kReadUnitBlock:
      ReadUnitBlock(*unit, p, now);
      break;
    case command::kScanList:
      ScanList(*unit, p, now);
      break;
    case command::kWriteOne:
      WriteOne(*unit, p, now);
      break;
    case command::kWriteUnitBlock:
      WriteUnitBlock(*unit, p, now);
      break;
    case command::kAlarm:
      AlarmAcknowledged(*unit, p, now);
      break;
    default:
      ++unit->counters.unsupportedCommands;
      Note(now, "command " + CommandName(p) + " is not answered");
      break;
  }
}

void Simulator::Impl::SendLinkAck(UnitState& unit, uint8_t sequence, SimTime now) {
  Bytes frame = EncodeLinkAck(sequence);
  ++unit.counters.linkAcksSent;
  ++line.framesOut;
  std::vector<OutputQueue::Chunk> chunks;
  chunks.push_back({std::move(frame), Micros{0}, "link ack seq " + std::to_string(sequence)});
  output.Push(ToMicros(now), std::move(chunks));
}

void Simulator::Impl::SendPacket(UnitState& unit, Packet p, SimTime now) {
  p.sequence = NextSequence(config.sequencePerUnit ? unit.sequence : sharedSequence);
  ++unit.counters.packetsSent;
  sentBy[p.sequence] = IndexOf(unit);
  const Address a = unit.address();
  std::string note = log ? DescribePacket(*describer, p) : CommandName(p);
  if (const Fault* f = faults.Strike(FaultKind::Drop, Direction::Out, a)) {
    CountFault(unit, *f, now, "not sent: " + note);
    return;
  }
  Bytes body = PacketBody(p);
  if (Fault* f = faults.Strike(FaultKind::Corrupt, Direction::Out, a)) {
    // One changed byte always breaks an XOR checksum.
    const size_t at = f->random().Below(static_cast<uint32_t>(body.size()));
    body[at] ^= static_cast<uint8_t>(1 + f->random().Below(255));
    CountFault(
        unit, *f, now,
        "byte " + std::to_string(at + 2) + " of seq " + std::to_string(p.sequence) + " changed");
    note += " [corrupted]";
  }
  Bytes frame = FrameBody(body);
  std::vector<OutputQueue::Chunk> chunks;
  if (Fault* f = faults.Strike(FaultKind::Noise, Direction::Out, a)) {
    Bytes noise(1 + f->random().Below(f->def().noiseBytes));
    for (uint8_t& b : noise) {
      do {
        b = static_cast<uint8_t>(f->random().Next());
      } while (!f->def().noiseDle && b == kDle);
    }
    CountFault(unit, *f, now, std::to_string(noise.size()) + " noise bytes");
    chunks.push_back({std::move(noise), Micros{0}, "noise"});
  }
  if (Fault* f = faults.Strike(FaultKind::Split, Direction::Out, a)) {
    size_t pos = 0;
    size_t count = 0;
    while (pos < frame.size()) {
      const size_t n =
          std::min<size_t>(1 + f->random().Below(f->def().maxChunk), frame.size() - pos);
      const Micros gap =
          pos == 0 ? Micros{0} : std::chrono::milliseconds(f->random().Below(f->def().gapMs + 1));
      chunks.push_back({Bytes(frame.begin() + static_cast<std::ptrdiff_t>(pos),
                              frame.begin() + static_cast<std::ptrdiff_t>(pos + n)),
                        gap, pos == 0 ? note + " [split]" : "(split)"});
      pos += n;
      ++count;
    }
    CountFault(unit, *f, now,
               "seq " + std::to_string(p.sequence) + " in " + std::to_string(count) + " chunks");
  } else {
    chunks.push_back({std::move(frame), Micros{0}, note});
  }
  Micros ready = ToMicros(now);
  if (Fault* f = faults.Strike(FaultKind::Delay, Direction::Out, a)) {
    const uint32_t ms = f->def().delayMs + f->random().Below(f->def().jitterMs + 1);
    ready += std::chrono::milliseconds(ms);
    CountFault(unit, *f, now,
               "seq " + std::to_string(p.sequence) + " delayed " + std::to_string(ms) + " ms");
  }
  const Fault* twice = faults.Strike(FaultKind::Duplicate, Direction::Out, a);
  ++line.framesOut;
  if (twice) {
    CountFault(unit, *twice, now, "seq " + std::to_string(p.sequence) + " sent twice");
    std::vector<OutputQueue::Chunk> copy = chunks;
    for (auto& c : copy) {
      if (c.note != "noise" && c.note != "(split)") c.note += " [duplicate]";
    }
    output.Push(ready, std::move(chunks));
    output.Push(ready, std::move(copy));
    ++line.framesOut;
  } else {
    output.Push(ready, std::move(chunks));
  }
}

std::vector<Packet> Simulator::Impl::MessagePackets(const Packet& header, const Bytes& data) const {
  const size_t count = std::max<size_t>(1, (data.size() + kMaxPacketData - 1) / kMaxPacketData);
  std::vector<Packet> packets;
  for (size_t i = 0; i < count; ++i) {
    Packet p = header;
    const size_t from = i * kMaxPacketData;
    const size_t to = std::min(data.size(), from + kMaxPacketData);
    p.data.assign(data.begin() + static_cast<std::ptrdiff_t>(from),
                  data.begin() + static_cast<std::ptrdiff_t>(to));
    p.continuation = static_cast<uint8_t>((i == 0 ? kFirstPacket : 0) | (count - 1 - i));
    packets.push_back(std::move(p));
  }
  return packets;
}

void Simulator::Impl::SendMessage(UnitState& unit, const Packet& header, const Bytes& data,
                                  SimTime now) {
  for (Packet& p : MessagePackets(header, data)) SendPacket(unit, std::move(p), now);
}

// ---- Simulator ----

Simulator::Simulator(Config config) {
  CheckConfig(config);
  Database db = Database::LoadDbf(config.database);
  CheckUnitBlocks(config, db);
  impl_ = std::make_unique<Impl>(std::move(config), std::move(db));
}

Simulator::Simulator(Config config, Database database) {
  CheckConfig(config);
  CheckUnitBlocks(config, database);
  impl_ = std::make_unique<Impl>(std::move(config), std::move(database));
}

Simulator::~Simulator() = default;

void Simulator::Impl::Feed(std::span<const uint8_t> bytes, SimTime now) {
  const uint64_t noiseBefore = decoder.noiseBytes();
  const std::span<const ReceivedFrame> frames = decoder.FeedKept(bytes);
  const uint64_t noise = decoder.noiseBytes() - noiseBefore;
  line.noiseBytes += noise;
  if (noise) Note(now, std::to_string(noise) + " bytes outside frames dropped");
  for (const ReceivedFrame& f : frames) HandleFrame(f, now);
}

void Simulator::Impl::FeedArrived(SimTime now) {
  while (!input.empty() && input.front().at <= ToMicros(now)) {
    const Arriving piece = std::move(input.front());
    input.pop_front();
    Feed(piece.bytes, CeilMillis(piece.at));
  }
}

void Simulator::Receive(std::span<const uint8_t> bytes, SimTime now) {
  Advance(now);
  Impl& s = *impl_;
  now = s.lastNow;
  if (s.config.baud == 0) {
    s.Feed(bytes, now);
    return;
  }
  // Ten bits a byte from the driver too: the piece is in when its last byte is.
  const Micros start = std::max(ToMicros(now), s.inputFree);
  s.inputFree = start + OutputQueue::LineTime(s.config.baud, bytes.size());
  s.input.push_back({s.inputFree, Bytes(bytes.begin(), bytes.end())});
  s.FeedArrived(now);
}

void Simulator::Advance(SimTime now) {
  Impl& s = *impl_;
  now = std::max(now, s.lastNow);
  s.lastNow = now;
  if (s.points.empty()) {
    s.nextTick =
        std::max(s.nextTick, now - now % SimTime(s.config.tickMs) + SimTime(s.config.tickMs));
  } else {
    while (s.nextTick <= now) {
      s.Tick(s.nextTick);
      s.nextTick += SimTime(s.config.tickMs);
    }
  }
  s.ResendAlarms(now);
  s.FeedArrived(now);
}

std::vector<Bytes> Simulator::TakeOutput(SimTime now) {
  Advance(now);
  std::vector<Bytes> out;
  for (OutputQueue::Delivery& d : impl_->output.Take(ToMicros(impl_->lastNow))) {
    impl_->line.bytesOut += d.bytes.size();
    if (impl_->log) impl_->log(LogLine(d.at, true, d.bytes, d.note));
    out.push_back(std::move(d.bytes));
  }
  return out;
}

std::optional<SimTime> Simulator::NextDue() const {
  const Impl& s = *impl_;
  std::optional<SimTime> due;
  const auto consider = [&due](SimTime t) { due = due ? std::min(*due, t) : t; };
  if (const auto o = s.output.NextDue()) consider(CeilMillis(*o));
  if (!s.input.empty()) consider(CeilMillis(s.input.front().at));
  if (!s.points.empty()) consider(s.nextTick);
  if (s.config.alarmResendMs > 0) {
    for (const UnitState& u : s.units) {
      for (const auto& [ref, pending] : u.pendingAlarms) {
        consider(pending.sentAt + SimTime(s.config.alarmResendMs));
      }
    }
  }
  return due;
}

void Simulator::ResetLine() {
  impl_->decoder.Reset();
  impl_->output.Clear();
  impl_->input.clear();
  impl_->inputFree = Micros{0};
}

void Simulator::Restart() {
  // The inside is made again from the configuration and database it holds,
  // as the constructor made it; the units refer to the new one's database.
  Config config = std::move(impl_->config);
  Database db = std::move(impl_->db);
  auto log = std::move(impl_->log);
  impl_.reset();
  impl_ = std::make_unique<Impl>(std::move(config), std::move(db));
  if (log) SetLog(std::move(log));
}

std::vector<UnitAddress> Simulator::Units() const {
  std::vector<UnitAddress> out;
  for (const UnitState& u : impl_->units) out.push_back(u.unitAddress());
  return out;
}

const Database& Simulator::database() const { return impl_->db; }

std::optional<Bytes> Simulator::Record(Address unit, PointRef point) const {
  UnitState* u = impl_->FindUnit(unit);
  if (!u) return std::nullopt;
  const auto loc = u->Locate(point);
  if (!loc) return std::nullopt;
  return Bytes(loc->record.begin(), loc->record.end());
}

std::optional<std::string> Simulator::Value(Address unit, PointRef point) const {
  UnitState* u = impl_->FindUnit(unit);
  if (!u) return std::nullopt;
  const auto loc = u->Locate(point);
  if (!loc) return std::nullopt;
  if (!loc->parameter) return "raw:" + ToHex(loc->record);
  return FormatValue(*loc->parameter, loc->record);
}

FaultSet& Simulator::faults() { return impl_->faults; }

const UnitCounters* Simulator::Counters(Address unit) const {
  const UnitState* u = impl_->FindUnit(unit);
  return u ? &u->counters : nullptr;
}

const LineCounters& Simulator::line() const { return impl_->line; }

void Simulator::SetLog(std::function<void(const std::string&)> sink) {
  impl_->log = std::move(sink);
  if (impl_->log && !impl_->describer) {
    impl_->decodeTable = std::make_unique<korvane_decode::ParameterTable>(DecoderTable(impl_->db));
    impl_->describer = std::make_unique<korvane_decode::Describer>(impl_->decodeTable.get());
  }
  for (const std::string& w : impl_->db.warnings()) impl_->Note(impl_->lastNow, "database: " + w);
}

}  // namespace korvane_sim
