#include "korvane_decode/describe.h"

#include <cstdio>

namespace korvane_decode {
namespace {

constexpr uint8_t kUnitBlockIndex = 128;
constexpr uint8_t kWholeBlock = 0xFF;

std::string Dec(unsigned v) { return std::to_string(v); }

std::string HexField(uint8_t v) {
  char t[8];
  std::snprintf(t, sizeof t, "0x%02x", v);
  return t;
}

std::string BytesField(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s;
  for (uint8_t b : bytes) {
    s += kDigits[b >> 4];
    s += kDigits[b & 0x0F];
  }
  return s;
}

std::string Bool(bool b) { return b ? "1" : "0"; }

std::string Iso(int32_t seconds) { return IsoTime(seconds); }

const char* AlarmKind(uint8_t kind) {
  switch (kind) {
    case 1:
      return "value change";
    case 2:
      return "on command";
    default:
      return "kind";
  }
}

bool HasPointInHeader(const Frame& f) {
  return (f.command == command::kReadOne || f.command == command::kWriteOne) &&
         CommandName(f) != "scan-list delete";
}

// The unit block travels under index 1 or 0xFF and group 0xFF; the driver
// takes it as index 128, and its points are named in group 0 (UNIT1.0), as
// the driver and the poller name them.
PointId BlockOf(const Frame& f) {
  if (f.command == command::kReadUnitBlock || f.command == command::kWriteUnitBlock) {
    return PointId{kUnitBlockIndex, 0, kWholeBlock};
  }
  return f.point;
}

}  // namespace

const std::vector<std::string>& FieldNames() {
  static const std::vector<std::string> kNames = {
      "korvane.direction",    "korvane.clock_ms",     "korvane.status",      "korvane.type",
      "korvane.seq",          "korvane.length",       "korvane.variant",     "korvane.dst",
      "korvane.dst_flag",     "korvane.src",          "korvane.src_flag",    "korvane.reference",
      "korvane.mode",         "korvane.command",      "korvane.class",       "korvane.subcode",
      "korvane.command_name", "korvane.continuation", "korvane.first",       "korvane.following",
      "korvane.index",        "korvane.group",        "korvane.sub",         "korvane.point",
      "korvane.data",         "korvane.checksum",     "korvane.scan.count",  "korvane.scan.point",
      "korvane.alarm.count",  "korvane.alarm.kind",   "korvane.alarm.point", "korvane.alarm.time",
      "korvane.alarm.record", "korvane.undefined",    "korvane.problem",
  };
  return kNames;
}

std::vector<Field> Fields(const Frame& f, const Capture& capture) {
  std::vector<Field> out;
  const auto add = [&out](const char* name, std::string value) {
    for (Field& field : out) {
      if (field.name == name) {
        field.values.push_back(std::move(value));
        return;
      }
    }
    out.push_back(Field{name, {std::move(value)}});
  };
  if (capture.direction) add("korvane.direction", Dec(static_cast<unsigned>(*capture.direction)));
  if (capture.clockMs) add("korvane.clock_ms", Dec(*capture.clockMs));
  add("korvane.status", StatusName(f.status));
  if (f.status != FrameStatus::Good && f.status != FrameStatus::BadChecksum) return out;
  add("korvane.type", Dec(f.type));
  add("korvane.seq", Dec(f.sequence));
  if (f.hasHeader) {
    add("korvane.length", Dec(f.length));
    add("korvane.variant", HexField(f.variant));
    add("korvane.dst", ToString(f.destination));
    add("korvane.dst_flag", Bool(f.destination.flag));
    add("korvane.src", ToString(f.source));
    add("korvane.src_flag", Bool(f.source.flag));
    add("korvane.reference", Dec(f.reference));
    add("korvane.mode", Dec(f.mode));
    add("korvane.command", HexField(f.command));
    add("korvane.class", ClassName(f.command));
    add("korvane.subcode", SubcodeName(f.command));
    add("korvane.command_name", CommandName(f));
    add("korvane.continuation", HexField(f.continuation));
    add("korvane.first", Bool(f.continuation & 0x80));
    add("korvane.following", Dec(f.continuation & 0x7F));
    add("korvane.index", Dec(f.point.index));
    add("korvane.group", Dec(f.point.group));
    add("korvane.sub", Dec(f.point.subIndex));
    if (HasPointInHeader(f)) add("korvane.point", PointText(f.point, nullptr));
    if (!f.data.empty()) add("korvane.data", BytesField(f.data));
  }
  add("korvane.checksum", HexField(f.checksum));
  if (f.hasHeader && f.command == command::kScanList && !f.IsReply() && !f.data.empty()) {
    add("korvane.scan.count", Dec(f.data[0]));
    for (const PointId& p : ScanListPoints(f)) add("korvane.scan.point", PointText(p, nullptr));
  }
  if (f.hasHeader && f.command == command::kAlarm && !f.IsReply()) {
    add("korvane.alarm.count", Dec(f.point.subIndex));
    for (const AlarmRecord& r : AlarmRecords(f)) {
      add("korvane.alarm.kind", Dec(r.kind));
      add("korvane.alarm.point", PointText(r.point, nullptr));
      add("korvane.alarm.time", Iso(r.seconds));
      add("korvane.alarm.record", BytesField(r.head));
    }
  }
  if (IsUndefinedReply(f)) add("korvane.undefined", "1");
  if (!f.problem.empty()) add("korvane.problem", f.problem);
  return out;
}

std::string FieldLine(const std::vector<Field>& fields, const std::vector<std::string>& names) {
  std::string line;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) line += '\t';
    for (const Field& f : fields) {
      if (f.name != names[i]) continue;
      for (size_t v = 0; v < f.values.size(); ++v) {
        if (v) line += ',';
        line += f.values[v];
      }
    }
  }
  return line;
}

std::string Describer::Points(const std::vector<PointId>& points) const {
  std::string s;
  for (const PointId& p : points) s += " " + PointText(p, table_);
  return s;
}

std::string Describer::Values(const std::vector<PointId>& points,
                              std::span<const uint8_t> data) const {
  if (!table_) return "";
  std::string s;
  size_t at = 0;
  for (const PointId& p : points) {
    const Parameter* param = table_->Find(p.index, p.subIndex);
    if (!param || at + param->size > data.size()) return "";
    if (!s.empty()) s += ", ";
    s += PointText(p, table_) + " = " + RecordValue(*param, data.subspan(at, param->size));
    at += param->size;
  }
  return s;
}

std::string Describer::Block(PointId block, std::span<const uint8_t> data) const {
  if (!table_) return "";
  std::vector<PointId> points;
  for (const Parameter& p : table_->Block(block.index)) {
    points.push_back(PointId{block.index, block.group, p.subIndex});
  }
  if (points.empty() || table_->BlockSize(block.index) != data.size()) return "";
  return Values(points, data);
}

std::string Describer::Payload(const Frame& f) {
  const std::pair<uint8_t, uint8_t> unit{f.destination.network, f.destination.node};
  const std::pair<uint8_t, uint8_t> replier{f.source.network, f.source.node};
  std::string values;
  switch (f.command) {
    case command::kScanList:
      if (!f.IsReply()) {
        const std::vector<PointId> points = ScanListPoints(f);
        lastScan_[unit] = points;
        return ": " + std::to_string(points.size()) + " points" + Points(points);
      }
      if (IsUndefinedReply(f)) {
        const auto it = lastScan_.find(replier);
        return ": undefined point" + (it == lastScan_.end() ? "" : " among" + Points(it->second));
      }
      if (const auto it = lastScan_.find(replier); it != lastScan_.end() && !f.data.empty()) {
        values = Values(it->second, std::span(f.data).subspan(1));
      }
      break;
    case command::kReadOne:
    case command::kReadUnitBlock:
      if (!f.IsReply()) {
        return f.command == command::kReadOne ? " " + PointText(f.point, table_) : "";
      }
      if (IsUndefinedReply(f)) return " " + PointText(BlockOf(f), table_) + ": undefined point";
      [[fallthrough]];
    case command::kWriteOne:
    case command::kWriteUnitBlock: {
      if (CommandName(f) == "scan-list delete") return "";
      const PointId p = BlockOf(f);
      std::string head = p.subIndex == kWholeBlock ? "" : " " + PointText(p, table_);
      if (f.data.empty()) return head;
      if (table_) {
        if (p.subIndex == kWholeBlock) {
          values = Block(p, f.data);
        } else if (const Parameter* param = table_->Find(p.index, p.subIndex);
                   param && param->size == f.data.size()) {
          values = PointText(p, table_) + " = " + RecordValue(*param, f.data);
        }
      }
      return values.empty() ? head + " data " + Hex(f.data) : ": " + values;
    }
    case command::kAlarm: {
      if (f.IsReply()) break;
      const std::vector<AlarmRecord> records = AlarmRecords(f);
      std::string s = ": " + std::to_string(records.size()) + " records";
      for (const AlarmRecord& r : records) {
        s += std::string(", ") + AlarmKind(r.kind);
        if (r.kind != 1 && r.kind != 2) s += " " + std::to_string(r.kind);
        s += " " + PointText(r.point, table_) + " at " + Iso(r.seconds);
        const Parameter* param = table_ ? table_->Find(r.point.index, r.point.subIndex) : nullptr;
        if (param && param->size > 0 && param->size <= r.head.size()) {
          s += " = " + RecordValue(*param, std::span(r.head).first(param->size));
        } else {
          s += " record " + Hex(r.head);
        }
      }
      return s;
    }
    default:
      break;
  }
  if (!values.empty()) return ": " + values;
  return f.data.empty() ? "" : " data " + Hex(f.data);
}

std::string Describer::Describe(const Frame& f) {
  std::string s;
  switch (f.status) {
    case FrameStatus::Noise:
      return "noise " + std::to_string(f.raw.size()) + " bytes";
    case FrameStatus::Damaged:
      return "damaged frame";
    case FrameStatus::TooShort:
      return "frame too short";
    case FrameStatus::Good:
    case FrameStatus::BadChecksum:
      break;
  }
  if (f.type == kLinkAck && f.problem.empty()) {
    s = "link ack seq " + std::to_string(f.sequence);
  } else if (!f.hasHeader) {
    s = f.problem;
  } else {
    char head[160];
    std::snprintf(head, sizeof head, " seq %u var %02X ref %u mode %u cmd %02X (%s, %s) cont %02X",
                  f.sequence, f.variant, f.reference, f.mode, f.command,
                  ClassName(f.command).c_str(), SubcodeName(f.command).c_str(), f.continuation);
    s = CommandName(f) + (f.IsReply() && f.command != command::kAlarm ? " reply " : " ") +
        ToString(f.source) + (f.source.flag ? "*" : "") + " -> " + ToString(f.destination) +
        (f.destination.flag ? "*" : "") + head + " " + std::to_string(f.point.index) + "/" +
        std::to_string(f.point.group) + "." + std::to_string(f.point.subIndex) + Payload(f);
    if (!f.problem.empty()) s += " (" + f.problem + ")";
  }
  if (f.status == FrameStatus::BadChecksum) s += " (bad checksum)";
  return s;
}

}  // namespace korvane_decode
