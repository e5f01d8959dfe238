// How a unit answers the driver's requests.
#include <algorithm>

#include "korvane_sim/frame_log.h"
#include "simulator_impl.h"

namespace korvane_sim {
namespace {

// Reply mode; the driver requires it of a scan-list reply, and every reply
// carries it alike.
constexpr uint8_t kReplyMode = 3;

Bytes Copy(std::span<const uint8_t> bytes) { return Bytes(bytes.begin(), bytes.end()); }

}  // namespace

bool Simulator::Impl::VariantAccepted(UnitState& unit, const Packet& p, SimTime now) {
  if (p.variant == unit.ExpectedVariant()) return true;
  ++unit.counters.variantMismatches;
  Note(now, ToString(unit.address()) + " expects variant " +
                std::to_string(unit.ExpectedVariant()) + ", got " + std::to_string(p.variant) +
                ": request not answered");
  return false;
}

Packet Simulator::Impl::ReplyHeader(const UnitState& unit, const Packet& request) const {
  Packet h;
  h.variant = unit.ExpectedVariant();
  h.destination = request.source;
  h.source = unit.address();
  h.sourceFlag = true;
  h.reference = request.reference;
  h.mode = kReplyMode;
  h.command = request.command;
  h.index = request.index;
  h.group = request.group;
  h.subIndex = request.subIndex;
  return h;
}

void Simulator::Impl::Reply(UnitState& unit, const Packet& request, const Bytes& data,
                            SimTime now) {
  // The continuation byte counts at most 127 packets after the first.
  if (data.size() > 128 * kMaxPacketData) {
    Note(now, "reply of " + std::to_string(data.size()) + " bytes is longer than a message");
    ReplyUndefined(unit, request, now);
    return;
  }
  ++unit.counters.replies;
  SendMessage(unit, ReplyHeader(unit, request), data, now);
}

void Simulator::Impl::ReplyUndefined(UnitState& unit, const Packet& request, SimTime now) {
  ++unit.counters.replies;
  ++unit.counters.undefinedReplies;
  SendMessage(unit, ReplyHeader(unit, request), Bytes{kUndefinedReply}, now);
}

void Simulator::Impl::ReadOne(UnitState& unit, const Packet& p, SimTime now) {
  if (!VariantAccepted(unit, p, now)) return;
  const auto loc = unit.Locate({p.index, p.group, p.subIndex});
  if (!loc) {
    ReplyUndefined(unit, p, now);
    return;
  }
  Reply(unit, p, Copy(loc->record), now);
}

void Simulator::Impl::ReadUnitBlock(UnitState& unit, const Packet& p, SimTime now) {
  if (!VariantAccepted(unit, p, now)) return;
  if (p.index != unit.UnitBlockWireIndex()) {
    ++unit.counters.malformedRequests;
    Note(now, "unit-block request with index " + std::to_string(p.index) + " for " +
                  ToString(unit.unitAddress()));
    ReplyUndefined(unit, p, now);
    return;
  }
  const auto loc = unit.Locate({kUnitBlockIndex, 0xFF, p.subIndex});
  if (!loc) {
    ReplyUndefined(unit, p, now);
    return;
  }
  Reply(unit, p, Copy(loc->record), now);
}

void Simulator::Impl::ScanList(UnitState& unit, const Packet& p, SimTime now) {
  if (!VariantAccepted(unit, p, now)) return;
  const size_t count = p.data.empty() ? 0 : p.data[0];
  if (count == 0 || p.data.size() < 1 + 3 * count) {
    ++unit.counters.malformedRequests;
    Note(now, "scan list of " + std::to_string(count) + " slots in " +
                  std::to_string(p.data.size()) + " data bytes");
    ReplyUndefined(unit, p, now);
    return;
  }
  // Data byte 0 stands ahead of the slots' records.
  Bytes data{0};
  for (size_t i = 0; i < count; ++i) {
    const PointRef ref{p.data[1 + 3 * i], p.data[2 + 3 * i], p.data[3 + 3 * i]};
    const auto loc = unit.Locate(ref);
    if (!loc) {
      // One undefined slot fails the whole list: the reply is one byte.
      Note(now, ToString(unit.address()) + " defines no " + ToString(ref));
      ReplyUndefined(unit, p, now);
      return;
    }
    data.insert(data.end(), loc->record.begin(), loc->record.end());
  }
  Reply(unit, p, data, now);
}

void Simulator::Impl::WriteOne(UnitState& unit, const Packet& p, SimTime now) {
  if (p.index == kScanListDeleteIndex && p.group == kScanListDeleteGroup) {
    // Scan lists travel whole with every request here, so there is nothing
    // to delete; the unit acknowledges all the same.
    ++unit.counters.scanListDeletes;
    Reply(unit, p, {}, now);
    return;
  }
  if (!VariantAccepted(unit, p, now)) return;
  const PointRef ref{p.index, p.group, p.subIndex};
  const auto loc = unit.Locate(ref);
  if (!loc) {
    ReplyUndefined(unit, p, now);
    return;
  }
  if (p.data.size() > loc->record.size()) {
    Note(now, "write of " + std::to_string(p.data.size()) + " bytes to a record of " +
                  std::to_string(loc->record.size()) + ": the rest is ignored");
  }
  const size_t n = std::min(p.data.size(), loc->record.size());
  std::copy_n(p.data.begin(), n, loc->record.begin());
  ++unit.counters.writesApplied;
  Written(IndexOf(unit), ref);
  Reply(unit, p, {}, now);
}

void Simulator::Impl::WriteUnitBlock(UnitState& unit, const Packet& p, SimTime now) {
  if (!VariantAccepted(unit, p, now)) return;
  const IndexLayout* layout = db.Find(kUnitBlockIndex);
  if (p.index != unit.UnitBlockWireIndex() || !layout) {
    if (layout) ++unit.counters.malformedRequests;
    ReplyUndefined(unit, p, now);
    return;
  }
  // The header names no parameter of the unit block (sub-index 255), and the
  // driver sends the record of the one parameter written, so the data length
  // decides: the whole block, else the first parameter (in sub-index order)
  // of exactly that size. Parameters of equal size cannot be told apart on
  // the wire; the first one takes the write. A length that fits none is
  // acknowledged, stored nowhere and counted.
  std::optional<PointRef> target;
  if (p.subIndex != kWholeBlock) {
    target = PointRef{kUnitBlockIndex, 0xFF, p.subIndex};
  } else if (p.data.size() == layout->blockSize) {
    target = PointRef{kUnitBlockIndex, 0xFF, kWholeBlock};
  } else {
    const auto first =
        std::find_if(layout->parameters.begin(), layout->parameters.end(),
                     [&](const Parameter& q) { return q.size > 0 && q.size == p.data.size(); });
    if (first != layout->parameters.end()) {
      target = PointRef{kUnitBlockIndex, 0xFF, first->subIndex};
    }
  }
  const auto loc = target ? unit.Locate(*target) : std::nullopt;
  if (!target) {
    ++unit.counters.unitBlockWritesUnplaced;
    Note(now, "unit-block write of " + std::to_string(p.data.size()) +
                  " bytes fits no parameter: acknowledged, nothing stored");
  } else if (!loc) {
    ReplyUndefined(unit, p, now);
    return;
  } else {
    const size_t n = std::min(p.data.size(), loc->record.size());
    std::copy_n(p.data.begin(), n, loc->record.begin());
    ++unit.counters.writesApplied;
    Written(IndexOf(unit), *target);
  }
  Reply(unit, p, {}, now);
}

void Simulator::Impl::AlarmAcknowledged(UnitState& unit, const Packet& p, SimTime now) {
  if (p.mode != 3 || p.data != Bytes{0}) {
    ++unit.counters.alarmAcksMalformed;
    Note(now, "alarm acknowledgement with mode " + std::to_string(p.mode) + " and " +
                  std::to_string(p.data.size()) + " data bytes: not taken");
    return;
  }
  const auto it = unit.pendingAlarms.find(p.reference);
  if (it == unit.pendingAlarms.end()) {
    ++unit.counters.alarmAcksUnmatched;
    Note(now, "alarm acknowledgement for reference " + std::to_string(p.reference) +
                  ", which awaits none");
    return;
  }
  unit.pendingAlarms.erase(it);
  ++unit.counters.alarmsAcknowledged;
}

}  // namespace korvane_sim
