// The requests of a session: submitted, watched in host time until the
// driver completes them, gives them back or they time out, and answered.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cli/exit_codes.h"
#include "output/alarm_lines.h"
#include "output/debug_output.h"
#include "output/result_codes.h"
#include "output/trace_sink.h"
#include "session/bus_tap.h"
#include "session/dcb_fields.h"
#include "session/port_settings.h"
#include "session/session.h"
#include "session/sim_link.h"

namespace poll {

std::optional<int16_t> Session::Entry(const std::string& address) const {
  auto it = entries_.find(address);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

Tracked* Session::Track(std::unique_ptr<hostcomm::Request> r, Json record,
                        std::optional<ValueType> type, std::optional<HeldWrite> held,
                        std::optional<double> timeoutSeconds) {
  auto t = std::make_unique<Tracked>();
  t->type = type;
  t->held = std::move(held);
  t->submittedAt = clock_.Now();
  t->timeoutSeconds = timeoutSeconds.value_or(options_.timeoutSeconds);
  t->deadline = t->submittedAt + static_cast<uint32_t>(t->timeoutSeconds * 1000.0);
  t->record = std::move(record);
  t->request = std::move(r);
  t->sequence = nextSequence_++;
  tracked_.push_back(std::move(t));
  Tracked* p = tracked_.back().get();
  live_[p->sequence] = p;
  owners_[p->request.get()] = p;
  due_.emplace(Now64() + static_cast<uint32_t>(p->timeoutSeconds * 1000.0), p->sequence);
  if (!p->request->Busy()) {
    if (p->request->completions) {
      Completed(*p);
    } else {
      Finish(*p, "withdrawn");
    }
  }
  return p;
}

void Session::Completed(Tracked& t) {
  if (t.held) {
    ProceedWithHeldWrite(t);
  } else {
    Finish(t, "");
  }
}

namespace {

// Data types 1, 3 and 5: an attribute byte whose value encoding says what the
// 16-bit value field holds (fixed point, an integer or minutes).
bool HasValueField(uint8_t dataType) { return dataType == 1 || dataType == 3 || dataType == 5; }

uint32_t LittleEndian32(const std::vector<uint8_t>& data) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4 && i < data.size(); ++i) v |= uint32_t{data[i]} << (8 * i);
  return v;
}

}  // namespace

void Session::ProceedWithHeldWrite(Tracked& t) {
  HeldWrite& h = *t.held;
  if (ResultOf(t.request->dcb) != 0) {
    // The parameter cannot be read: neither could it be written.
    t.held.reset();
    Finish(t, "");
    return;
  }
  const std::vector<uint8_t>& data = t.request->data;
  std::string fixedValue;  // what shows the field is fixed point
  if (!h.textRead) {
    // Read with value type 2, a fixed-point field delivers a single-precision
    // number, an integer or minutes field its value zero-extended: a number
    // with bits above the low 16 is fixed point. A 0 is all three, and only
    // the value text tells them apart ("0.00", "00:00", nothing).
    const uint32_t bits = LittleEndian32(data);
    if ((bits & 0xFFFF0000u) != 0) {
      fixedValue = ValueText(DecodeValue(ValueType{ValueKind::Real}, data));
    } else if (bits == 0 && h.textFormat == 3) {
      h.textRead = true;
      Rebind(t, channel_->Read(h.entry, h.point.index, h.point.group, h.point.subIndex,
                               ValueType{ValueKind::Text}.HostCode(), h.flags, kDefaultTextSize));
      if (!t.request->Busy()) Completed(t);
      return;
    }
  } else {
    const std::string text(data.begin(), std::find(data.begin(), data.end(), uint8_t{0}));
    if (text.find('.') != std::string::npos) fixedValue = text;
  }
  if (!fixedValue.empty()) {
    Refuse(t, t.record.value("point", std::string("the point")) +
                  " holds a fixed-point number (it reads " + fixedValue +
                  "): an integer would be stored as a single-precision number's bits; write it "
                  "as real");
    return;
  }
  Rebind(t, channel_->Write(h.entry, h.point.index, h.point.group, h.point.subIndex, h.valueType,
                            h.data.bytes, h.data.bitCount, h.flags));
  t.held.reset();
  if (!t.request->Busy()) Finish(t, t.request->completions ? "" : "withdrawn");
}

void Session::Rebind(Tracked& t, std::unique_ptr<hostcomm::Request> r) {
  owners_.erase(t.request.get());
  t.request = std::move(r);
  owners_[t.request.get()] = &t;
}

void Session::Untrack(Tracked& t) {
  live_.erase(t.sequence);
  owners_.erase(t.request.get());
}

uint64_t Session::Now64() {
  const uint32_t now = clock_.Now();
  now64_ += now - lastNow_;
  lastNow_ = now;
  return now64_;
}

void Session::Refuse(Tracked& t, const std::string& error) {
  Untrack(t);
  t.held.reset();
  t.done = true;
  t.status = "error";
  t.answer = t.record;
  t.answer["time"] = Stamp();
  t.answer["status"] = "error";
  t.answer["result"] = nullptr;
  t.answer["hostResult"] = nullptr;
  t.answer["error"] = error;
  if (onAnswer_) onAnswer_(t);
}

std::string Session::MeaningOf(int32_t result) const {
  std::string meaning = Meaning(result);
  // A write the port did not take, or no reply: on a TCP line that is down
  // both are the line, not the unit.
  if ((result == 20 || result == 21) && channel_ && channel_->PortHandle() != 0) {
    meaning += "; port " + portText_ + " " + hostcomm::PortState(channel_->PortHandle());
  }
  return meaning;
}

Tracked* Session::SubmitUnit(const std::string& address, std::optional<double> timeoutSeconds) {
  auto r = channel_->InitUnit(address);
  // The driver has written the entry it took; a unit that is refused at
  // once takes none.
  if (r->Busy() || ResultOf(r->dcb) == 0) entries_[address] = UnitOf(r->dcb);
  Json record = Base("unit");
  record["unit"] = address;
  return Track(std::move(r), record, std::nullopt, std::nullopt, timeoutSeconds);
}

Tracked* Session::SubmitRead(const std::string& address, const Point& point, const ValueType& type,
                             uint8_t flags, std::optional<double> timeoutSeconds) {
  Json record = Base("read");
  record["unit"] = address;
  record["point"] = FormatPoint(point, Types());
  record["type"] = type.Name();
  if (flags) record["flags"] = FormatFlags(flags);
  auto entry = Entry(address);
  if (!entry || !channel_)
    return Refused(record, "unit " + address + " has not been taken into use");
  auto r = channel_->Read(*entry, point.index, point.group, point.subIndex, type.HostCode(), flags,
                          type.DataSize());
  Tracked* t = Track(std::move(r), record, type, std::nullopt, timeoutSeconds);
  t->unit = address;
  t->point = point;
  return t;
}

Tracked* Session::SubmitWrite(const std::string& address, const Point& point, const ValueType& type,
                              const std::string& value, uint8_t flags) {
  Json record = Base("write");
  record["unit"] = address;
  record["point"] = FormatPoint(point, Types());
  record["type"] = type.Name();
  if (flags) record["flags"] = FormatFlags(flags);
  record["written"] = value;
  std::string error;
  auto data = EncodeValue(type, value, &error);
  auto entry = Entry(address);
  if (!data || !entry || !channel_) {
    return Refused(record, !data ? error : "unit " + address + " has not been taken into use");
  }
  const ParameterInfo* info = Types() ? Types()->Find(point.index, point.subIndex) : nullptr;
  if ((type.kind == ValueKind::Int || type.kind == ValueKind::Long ||
       type.kind == ValueKind::Uint) &&
      info && HasValueField(info->dataType)) {
    // Read the parameter first (the same cache element the write waits on).
    HeldWrite held{*entry, point, type.HostCode(), *data, flags, info->textFormat};
    auto probe = channel_->Read(*entry, point.index, point.group, point.subIndex,
                                ValueType{ValueKind::Long}.HostCode(), flags, 4);
    return Track(std::move(probe), record, std::nullopt, std::move(held));
  }
  auto r = channel_->Write(*entry, point.index, point.group, point.subIndex, type.HostCode(),
                           data->bytes, data->bitCount, flags);
  return Track(std::move(r), record);
}

Tracked* Session::Refused(Json record, const std::string& error) {
  auto t = std::make_unique<Tracked>();
  t->done = true;
  t->status = "error";
  t->answer = std::move(record);
  t->answer["status"] = "error";
  t->answer["result"] = nullptr;
  t->answer["hostResult"] = nullptr;
  t->answer["error"] = error;
  t->record = t->answer;
  tracked_.push_back(std::move(t));
  Tracked* p = tracked_.back().get();
  if (onAnswer_) onAnswer_(*p);
  return p;
}

Tracked* Session::SubmitStatus(const std::string& address) {
  Json record = Base("status");
  record["unit"] = address;
  auto entry = Entry(address);
  if (!entry || !channel_)
    return Refused(record, "unit " + address + " has not been taken into use");
  auto r = channel_->Make(kCmdStatusUnit, 0);
  r->dcb.unit = *entry;
  channel_->Submit(*r);
  return Track(std::move(r), record);
}

void Session::Finish(Tracked& t, const std::string& how) {
  const DCB& dcb = t.request->dcb;
  std::string status = how;
  if (status.empty()) status = StatusOf(ResultOf(dcb));
  Untrack(t);
  t.done = true;
  t.status = status;
  Json a = t.record;
  a["time"] = Stamp();
  a["status"] = status;
  a["result"] = ResultOf(dcb);
  a["hostResult"] = HostResultOf(dcb);
  if (status == "timeout") {
    a["meaning"] = ResultOf(dcb) == 0 ? std::string("withdrawn after the host time-out")
                                      : MeaningOf(ResultOf(dcb));
    a["ms"] = clock_.Now() - t.submittedAt;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", t.timeoutSeconds);
    a["error"] = std::string("no answer within ") + seconds + " s: withdrawn with CancelDCB";
  } else if (status == "released") {
    a["meaning"] = HostResultMeaning(HostResultOf(dcb));
    a["ms"] = clock_.Now() - t.submittedAt;
  } else if (status == "withdrawn") {
    a["meaning"] = MeaningOf(ResultOf(dcb));
    a["ms"] = clock_.Now() - t.submittedAt;
  } else {
    a["meaning"] = MeaningOf(ResultOf(dcb));
    a["ms"] = ElapsedOf(dcb);
  }
  const std::string op = t.record.value("op", "");
  if (status == "ok" && t.type) {
    std::vector<uint8_t> data(t.request->data.begin(), t.request->data.end());
    t.value = DecodeValue(*t.type, data);
    if (t.type->kind == ValueKind::Hex) t.value = RawRecord(t);
    if (t.type->kind == ValueKind::Number) {
      ValueType text = *t.type;
      text.kind = ValueKind::Text;
      t.valueText = ValueText(DecodeValue(text, data));
      const auto* minutes = std::get_if<std::string>(&*t.value);
      if (options_.minutesAsNumbers && minutes) {
        if (const auto n = MinutesOfDay(*minutes)) t.value = *n;
      }
    }
    if (const auto* i = std::get_if<int64_t>(&*t.value)) {
      a["value"] = *i;
    } else if (const auto* d = std::get_if<double>(&*t.value)) {
      a["value"] = *d;
    } else {
      a["value"] = std::get<std::string>(*t.value);
    }
  }
  if (op == "unit" && (status == "ok" || status == "failed")) {
    auto entry = Entry(t.record.value("unit", ""));
    if (entry) a["entry"] = *entry;
  }
  if ((op == "unit" || op == "status") && channel_) {
    auto entry = Entry(t.record.value("unit", ""));
    if (entry && *entry >= 0 && *entry < options_.unitTableSize) {
      a["responding"] = channel_->Units()[*entry].responding;
    }
  }
  t.answer = a;
  if (status == "timeout" || status == "released" || status == "withdrawn") {
    retired_.push_back(std::move(t.request));
  }
  if (onAnswer_) onAnswer_(t);
}

std::string Session::RawRecord(const Tracked& t) const {
  // The driver converts nothing for a hex point; the record it cached is
  // the one the last reply for the point brought.
  const auto entry = Entry(t.unit);
  if (!entry || !channel_ || !tap_ || *entry < 0 || *entry >= options_.unitTableSize) return "";
  const UnitRecord& u = channel_->Units()[*entry];
  const auto record =
      tap_->Record(u.network, u.node, {t.point.index, t.point.group, t.point.subIndex});
  return record ? korvane_decode::Hex(*record) : "";
}

std::optional<uint32_t> Session::HeardAt(const std::string& address, const Point& point) const {
  const auto entry = Entry(address);
  if (!entry || !channel_ || !tap_ || *entry < 0 || *entry >= options_.unitTableSize) {
    return std::nullopt;
  }
  const UnitRecord& u = channel_->Units()[*entry];
  return tap_->HeardAt(u.network, u.node, {point.index, point.group, point.subIndex});
}

std::string Session::StaleReason(const std::string& address) {
  const auto entry = Entry(address);
  if (!entry || !channel_ || *entry < 0 || *entry >= options_.unitTableSize) return "";
  const int16_t port = channel_->PortHandle();
  if (port != 0 && PortParameter(port, "CONNECTED") == "0") {
    return "port " + portText_ + " " + hostcomm::PortState(port);
  }
  if (channel_->Units()[*entry].responding == 0) return "unit " + address + " not responding";
  return "";
}

void Session::TakeDebug() {
  if (!channel_) return;
  for (auto& d : channel_->TakeDebug()) {
    const std::string stamp = Stamp();
    if (trace_ && options_.traceMode) trace_->Write(stamp, d.text, d.data);
    if (options_.alarms) {
      if (auto unit = AlarmEventUnit(d.text)) EmitAlarm(*unit);
    }
  }
}

void Session::EmitAlarm(const std::string& unit) {
  // The debug text names the unit ("003:017"); the event itself is the
  // message the port tap gathered from it.
  unsigned network = 0;
  unsigned node = 0;
  if (std::sscanf(unit.c_str(), "%u:%u", &network, &node) != 2 || !tap_) return;
  const auto event = tap_->LastAlarm(static_cast<uint8_t>(network), static_cast<uint8_t>(node));
  if (!event) return;
  for (const AlarmLine& line : AlarmLines(*event, DecodeTable())) {
    Json a = Base("alarm");
    a["unit"] = line.unit;
    a["point"] = line.point;
    if (!line.value.empty()) a["value"] = line.value;
    a["kind"] = line.kind;
    a["at"] = line.at;
    a["status"] = "ok";
    a["result"] = 0;
    a["hostResult"] = 0;
    if (onAlarm_) {
      onAlarm_(a);
    } else {
      output_.Emit(a);
    }
  }
}

void Session::Look(Tracked& t, uint32_t now) {
  if (t.done) return;
  if (!t.request->Busy()) {
    if (t.request->completions > 0) {
      Completed(t);
    } else if (HostResultOf(t.request->dcb) == kHostReleased) {
      Finish(t, "released");
    } else {
      Finish(t, "withdrawn");
    }
  } else if (static_cast<int32_t>(now - t.deadline) >= 0) {
    // CancelDCB is the same block handed in again with command 7.
    t.request->dcb.commandCode = kCmdCancel;
    channel_->Submit(*t.request);
    Finish(t, "timeout");
  }
}

void Session::Candidates(uint64_t cursor, uint64_t now, std::set<uint64_t>* out) {
  std::vector<const hostcomm::Request*> later;
  for (const hostcomm::Request* r : noticed_) {
    const auto it = owners_.find(r);
    if (it == owners_.end()) continue;
    if (it->second->sequence > cursor) {
      out->insert(it->second->sequence);
    } else {
      later.push_back(r);
    }
  }
  noticed_ = std::move(later);
  std::vector<std::pair<uint64_t, uint64_t>> waiting;
  while (!due_.empty() && due_.begin()->first <= now) {
    const auto d = *due_.begin();
    due_.erase(due_.begin());
    if (!live_.count(d.second)) continue;
    if (d.second > cursor) {
      out->insert(d.second);
    } else {
      waiting.push_back(d);
    }
  }
  due_.insert(waiting.begin(), waiting.end());
  if (sweep_) {
    for (auto it = live_.upper_bound(cursor); it != live_.end(); ++it) out->insert(it->first);
    sweep_ = false;
    if (live_.upper_bound(cursor) != live_.begin()) sweepNext_ = true;
  }
}

void Session::Check() {
  TakeDebug();
  // Host time once for the whole pass: with thousands of requests out (the
  // gateway's), a clock read per request was most of the pass's cost.
  const uint32_t now = clock_.Now();
  const uint64_t now64 = Now64();
  // In submission order, as a walk of every request would meet them; an
  // answer handler may submit new requests, which join behind.
  std::set<uint64_t> candidates;
  if (sweepNext_) sweep_ = true;
  sweepNext_ = false;
  Candidates(0, now64, &candidates);
  while (!candidates.empty()) {
    const uint64_t sequence = *candidates.begin();
    candidates.erase(candidates.begin());
    const auto it = live_.find(sequence);
    if (it != live_.end()) Look(*it->second, now);
    Candidates(sequence, now64, &candidates);
  }
}

bool Session::Pass(uint32_t ms) {
  uint32_t spent = 0;
  do {
    const uint32_t step = std::min(kStepMs, ms - spent);
    clock_.Pass(step);
    spent += step;
    if (sim_) sim_->Tick(clock_.Now());
    Check();
    if (Interrupted()) return false;
  } while (spent < ms);
  return true;
}

bool Session::Wait(const std::vector<Tracked*>& requests) {
  Check();
  for (;;) {
    bool all = true;
    for (const Tracked* t : requests) all = all && t->done;
    if (all) return true;
    if (!Pass(kStepMs)) return false;
  }
}

size_t Session::WithdrawAll(const std::string& why) {
  Check();
  size_t withdrawn = 0;
  for (auto& p : tracked_) {
    Tracked& t = *p;
    if (t.done || !t.request->Busy()) continue;
    t.request->dcb.commandCode = kCmdCancel;
    channel_->Submit(*t.request);
    t.record["error"] = "withdrawn with CancelDCB: " + why;
    Finish(t, "withdrawn");
    ++withdrawn;
  }
  return withdrawn;
}

std::vector<Tracked*> Session::Outstanding() const {
  std::vector<Tracked*> out;
  out.reserve(live_.size());
  for (const auto& [sequence, t] : live_) out.push_back(t);
  return out;
}

void Session::Forget(Tracked* t) {
  if (!t->done) Untrack(*t);
  tracked_.erase(
      std::remove_if(tracked_.begin(), tracked_.end(), [t](const auto& p) { return p.get() == t; }),
      tracked_.end());
}

void Session::ForgetDone() {
  tracked_.erase(
      std::remove_if(tracked_.begin(), tracked_.end(), [](const auto& p) { return p->done; }),
      tracked_.end());
}

Json Session::PointText(const std::string& address, const Point& point) {
  auto r = channel_->Make(kCmdPointText, 32);
  r->dcb.unit = *Entry(address);
  r->dcb.index = point.index;
  r->dcb.group = point.group;
  r->dcb.subIndex = point.subIndex;
  channel_->Submit(*r);
  Json a = Base("point");
  a["unit"] = address;
  a["point"] = FormatPoint(point, Types());
  const auto& data = r->data;
  a["text"] = std::string(data.begin(), std::find(data.begin(), data.end(), uint8_t{0}));
  a["status"] = r->Busy() ? "failed" : StatusOf(ResultOf(r->dcb));
  a["result"] = ResultOf(r->dcb);
  a["hostResult"] = HostResultOf(r->dcb);
  a["meaning"] = Meaning(ResultOf(r->dcb));
  if (r->Busy()) retired_.push_back(std::move(r));
  return a;
}

std::vector<std::pair<std::string, int32_t>> Session::Counters() {
  std::vector<std::pair<std::string, int32_t>> out;
  if (!channel_) return out;
  StatisticsRecord s = channel_->Statistics(false);
  for (int i = 0; i < kStatisticCount; ++i) {
    const char* name = s.names[i];
    out.emplace_back(name ? std::string(name, strnlen(name, 64)) : "?", s.counters[i]);
  }
  return out;
}

Json Session::Statistics(bool reset) {
  StatisticsRecord s = channel_->Statistics(reset);
  Json list = Json::array();
  for (int i = 0; i < kStatisticCount; ++i) {
    const char* name = s.names[i];
    list.push_back(Json{{"name", name ? std::string(name, strnlen(name, 64)) : "?"},
                        {"value", s.counters[i]}});
  }
  Json a = Base("stats");
  if (reset) a["reset"] = true;
  a["status"] = "ok";
  a["result"] = 0;
  a["hostResult"] = 0;
  a["statistics"] = list;
  return a;
}

Json Session::StopUnit(const std::string& address) {
  auto r = channel_->Make(kCmdStopUnit, 0);
  r->dcb.unit = *Entry(address);
  channel_->Submit(*r);
  sweep_ = true;
  Json a = Base("stopunit");
  a["unit"] = address;
  a["status"] = StatusOf(ResultOf(r->dcb));
  a["result"] = ResultOf(r->dcb);
  a["hostResult"] = HostResultOf(r->dcb);
  a["meaning"] = Meaning(ResultOf(r->dcb));
  a["ms"] = ElapsedOf(r->dcb);
  if (r->Busy()) retired_.push_back(std::move(r));
  return a;
}

Json Session::Flush() {
  auto r = channel_->Make(kCmdFlush, 0);
  channel_->Submit(*r);
  sweep_ = true;  // the driver gives the waiting requests back
  size_t before = Outstanding().size();
  Check();
  Json a = Base("flush");
  a["status"] = StatusOf(ResultOf(r->dcb));
  a["result"] = ResultOf(r->dcb);
  a["hostResult"] = HostResultOf(r->dcb);
  a["meaning"] = Meaning(ResultOf(r->dcb));
  a["released"] = before - Outstanding().size();
  if (r->Busy()) retired_.push_back(std::move(r));
  return a;
}

}  // namespace poll
