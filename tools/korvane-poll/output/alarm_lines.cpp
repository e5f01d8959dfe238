#include "output/alarm_lines.h"

namespace poll {
namespace {

std::string KindName(uint8_t kind) {
  if (kind == 1) return "value change";
  if (kind == 2) return "on command";
  return "kind " + std::to_string(kind);
}

// The value of a record's first bytes, when they hold the whole record of
// the parameter (texts are longer than what an event carries).
std::string ValueOf(const korvane_decode::AlarmRecord& r,
                    const korvane_decode::ParameterTable* table) {
  const korvane_decode::Parameter* p =
      table ? table->Find(r.point.index, r.point.subIndex) : nullptr;
  if (!p || p->size == 0 || p->size > r.head.size()) return "";
  return korvane_decode::RecordValue(*p, std::span(r.head).first(p->size));
}

}  // namespace

std::vector<AlarmLine> AlarmLines(const korvane_decode::Frame& f,
                                  const korvane_decode::ParameterTable* table) {
  std::vector<AlarmLine> lines;
  for (const korvane_decode::AlarmRecord& r : korvane_decode::AlarmRecords(f)) {
    lines.push_back({korvane_decode::ToString(f.source), korvane_decode::PointText(r.point, table),
                     KindName(r.kind), korvane_decode::IsoTime(r.seconds), ValueOf(r, table)});
  }
  return lines;
}

}  // namespace poll
