// Values that move with time, dead bands, and the alarm events they raise.
#include <algorithm>
#include <cmath>

#include "simulator_impl.h"

namespace korvane_sim {
namespace {

double Bound(const PointDynamics& d, double v) {
  if (d.wrap) {
    const double span = d.max - d.min;
    v = std::fmod(v - d.min, span);
    if (v < 0) v += span;
    return d.min + v;
  }
  return std::clamp(v, d.min, d.max);
}

bool Covers(PointRef written, PointRef point) {
  if (written.index != point.index || written.group != point.group) return false;
  return written.subIndex == point.subIndex || written.subIndex == kWholeBlock ||
         point.subIndex == kWholeBlock;
}

}  // namespace

void Simulator::Impl::Tick(SimTime at) {
  const double seconds = config.tickMs / 1000.0;
  for (LivePoint& lp : points) {
    if (!lp.dynamics) continue;
    const PointDynamics& d = *lp.dynamics;
    switch (d.kind) {
      case PointDynamics::Kind::Constant:
        continue;
      case PointDynamics::Kind::Ramp:
        lp.state = Bound(d, lp.state + d.rate * seconds);
        break;
      case PointDynamics::Kind::RandomWalk:
        lp.state = std::clamp(lp.state + (lp.random->Unit() * 2 - 1) * d.step, d.min, d.max);
        break;
      case PointDynamics::Kind::Square:
        lp.state = (at.count() / (d.periodMs / 2)) % 2 ? d.high : d.low;
        break;
      case PointDynamics::Kind::Clock:
        lp.state = static_cast<double>(WallSeconds(at));
        break;
    }
    if (const auto loc = units[lp.unit].Locate(lp.ref))
      SetNumeric(*lp.parameter, loc->record, lp.state);
  }
  for (size_t ui = 0; ui < units.size(); ++ui) {
    const std::vector<PointRef> moved = CheckDeadbands(ui);
    if (moved.empty()) continue;
    std::vector<std::pair<PointRef, uint8_t>> records;
    records.reserve(moved.size());
    for (const PointRef& r : moved) records.emplace_back(r, kEventChange);
    SendAlarm(units[ui], records, at);
  }
}

std::vector<PointRef> Simulator::Impl::CheckDeadbands(size_t unit) {
  std::vector<PointRef> moved;
  for (LivePoint& lp : points) {
    if (lp.unit != unit || !lp.deadband) continue;
    const auto loc = units[unit].Locate(lp.ref);
    if (!loc) continue;
    const Bytes now(loc->record.begin(), loc->record.end());
    bool changed = false;
    const auto a = lp.parameter ? NumericValue(*lp.parameter, now) : std::nullopt;
    const auto b = lp.parameter ? NumericValue(*lp.parameter, lp.reported) : std::nullopt;
    if (a && b) {
      changed = std::fabs(*a - *b) > *lp.deadband;
    } else {
      changed = now != lp.reported;
    }
    if (changed) {
      lp.reported = now;
      moved.push_back(lp.ref);
    }
  }
  return moved;
}

void Simulator::Impl::Written(size_t unit, PointRef ref) {
  for (LivePoint& lp : points) {
    if (lp.unit != unit || !Covers(ref, lp.ref)) continue;
    const auto loc = units[unit].Locate(lp.ref);
    if (!loc) continue;
    if (lp.parameter) {
      if (const auto v = NumericValue(*lp.parameter, loc->record)) lp.state = *v;
    }
    lp.reported.assign(loc->record.begin(), loc->record.end());
  }
}

bool Simulator::Impl::SendAlarm(UnitState& unit,
                                const std::vector<std::pair<PointRef, uint8_t>>& records,
                                SimTime now) {
  if (faults.SilencedForGood(unit.address())) {
    ++unit.counters.alarmsSuppressed;
    Note(now, "alarm event of silent unit " + ToString(unit.address()) + " not sent");
    return false;
  }
  // The record count travels in the header's sub-index byte.
  constexpr size_t kMostRecords = 255;
  const int64_t stamp = WallSeconds(now);
  for (size_t from = 0; from < records.size(); from += kMostRecords) {
    const size_t to = std::min(records.size(), from + kMostRecords);
    Bytes data;
    for (size_t i = from; i < to; ++i) {
      const auto& [ref, kind] = records[i];
      uint8_t r[kEventRecordSize] = {};
      r[0] = kind;
      r[3] = ref.index;
      r[4] = ref.group;
      r[5] = ref.subIndex;
      const uint32_t t = static_cast<uint32_t>(static_cast<int32_t>(stamp));
      for (int b = 0; b < 4; ++b) r[6 + b] = static_cast<uint8_t>(t >> (8 * b));
      if (const auto loc = unit.Locate(ref)) {
        std::copy_n(loc->record.begin(), std::min<size_t>(6, loc->record.size()), r + 10);
      }
      data.insert(data.end(), r, r + kEventRecordSize);
    }
    if (++unit.nextReference == 0) unit.nextReference = 1;
    Packet h;
    h.variant = unit.ExpectedVariant();
    h.destination = driver;
    h.source = unit.address();
    h.sourceFlag = true;
    h.reference = unit.nextReference;
    h.mode = 0;
    h.command = command::kAlarm;
    h.index = 0xFF;
    h.group = 0xFF;
    h.subIndex = static_cast<uint8_t>(to - from);
    PendingAlarm pending;
    pending.packets = MessagePackets(h, data);
    pending.sentAt = now;
    if (unit.pendingAlarms.count(h.reference)) ++unit.counters.alarmsGivenUp;
    unit.pendingAlarms[h.reference] = pending;
    ++unit.counters.alarmsSent;
    for (const Packet& p : pending.packets) SendPacket(unit, p, now);
  }
  return true;
}

void Simulator::Impl::ResendAlarms(SimTime now) {
  if (config.alarmResendMs == 0) return;
  for (UnitState& unit : units) {
    for (auto it = unit.pendingAlarms.begin(); it != unit.pendingAlarms.end();) {
      PendingAlarm& p = it->second;
      if (now - p.sentAt < SimTime(config.alarmResendMs)) {
        ++it;
        continue;
      }
      if (p.resends >= config.alarmRetries) {
        ++unit.counters.alarmsGivenUp;
        Note(now, "alarm event ref " + std::to_string(it->first) + " of " +
                      ToString(unit.address()) + " never acknowledged");
        it = unit.pendingAlarms.erase(it);
        continue;
      }
      ++p.resends;
      p.sentAt = now;
      ++unit.counters.alarmsResent;
      // A new sequence number: the driver takes a repeated one for a copy of
      // the packet it has already handled.
      for (const Packet& packet : p.packets) SendPacket(unit, packet, now);
      ++it;
    }
  }
}

std::string Simulator::Set(Address unit, PointRef point, std::string_view value, SimTime now) {
  Advance(now);
  Impl& s = *impl_;
  UnitState* u = s.FindUnit(unit);
  if (!u) return "no unit " + ToString(unit);
  const auto loc = u->Locate(point);
  if (!loc) return ToString(unit) + " defines no " + ToString(point);
  if (!loc->parameter) {
    if (value.substr(0, 4) != "raw:") return "a whole block takes only raw: bytes";
    const auto bytes = ParseHex(value.substr(4));
    if (!bytes || bytes->size() > loc->record.size()) return "raw bytes do not fit the block";
    std::copy(bytes->begin(), bytes->end(), loc->record.begin());
  } else {
    std::string error = SetFromText(*loc->parameter, loc->record, value);
    if (!error.empty()) return error;
  }
  const size_t ui = s.IndexOf(*u);
  for (LivePoint& lp : s.points) {
    if (lp.unit != ui || !Covers(point, lp.ref) || !lp.parameter) continue;
    if (const auto l = u->Locate(lp.ref)) {
      if (const auto v = NumericValue(*lp.parameter, l->record)) lp.state = *v;
    }
  }
  const std::vector<PointRef> moved = s.CheckDeadbands(ui);
  if (!moved.empty()) {
    std::vector<std::pair<PointRef, uint8_t>> records;
    records.reserve(moved.size());
    for (const PointRef& r : moved) records.emplace_back(r, kEventChange);
    s.SendAlarm(*u, records, s.lastNow);
  }
  return {};
}

bool Simulator::RaiseAlarm(Address unit, const std::vector<PointRef>& points, SimTime now) {
  Advance(now);
  UnitState* u = impl_->FindUnit(unit);
  if (!u || points.empty()) return false;
  std::vector<std::pair<PointRef, uint8_t>> records;
  records.reserve(points.size());
  for (const PointRef& r : points) records.emplace_back(r, kEventCommanded);
  return impl_->SendAlarm(*u, records, impl_->lastNow);
}

}  // namespace korvane_sim
