// The control channel's commands and the counters report.
#include <cstdio>
#include <sstream>

#include "simulator_impl.h"

namespace korvane_sim {
namespace {

constexpr const char* kHelp =
    "commands:\n"
    "  set UNIT POINT VALUE      put a value into a point, e.g. set 1:5 12.0.3 21.5\n"
    "                            (number, on/off, hh:mm, ISO date/time, text, raw:HEX)\n"
    "  get UNIT POINT            show a point's value and raw bytes\n"
    "  alarm UNIT INDEX GROUP SUB  send an alarm event naming that point\n"
    "  fault NAME on|off [P]     switch a fault (drop corrupt noise duplicate split\n"
    "                            delay noack silent), optionally with probability P\n"
    "  faults                    list the faults\n"
    "  units                     list the units\n"
    "  counters                  show the counters\n"
    "  help                      this text\n";

std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  std::istringstream in{std::string(line)};
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// What follows the first n words, with surrounding blanks and quotes removed.
std::string RestAfter(std::string_view line, size_t n) {
  size_t pos = 0;
  for (size_t i = 0; i < n; ++i) {
    pos = line.find_first_not_of(" \t", pos);
    pos = line.find_first_of(" \t", pos);
    if (pos == std::string_view::npos) return {};
  }
  std::string_view rest = line.substr(pos);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r' ||
                           rest.back() == '\n')) {
    rest.remove_suffix(1);
  }
  if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"') {
    rest = rest.substr(1, rest.size() - 2);
  }
  return std::string(rest);
}

std::optional<uint8_t> Byte(const std::string& s) {
  try {
    size_t used = 0;
    const unsigned long v = std::stoul(s, &used, 0);
    if (used != s.size() || v > 255) return std::nullopt;
    return static_cast<uint8_t>(v);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string UnitLine(const UnitState& u) {
  const UnitCounters& c = u.counters;
  std::string s = "unit " + ToString(u.unitAddress()) + ": requests";
  if (c.requests.empty()) s += " none";
  for (const auto& [cmd, n] : c.requests) {
    char t[24];
    std::snprintf(t, sizeof t, " %02X=%llu", cmd, static_cast<unsigned long long>(n));
    s += t;
  }
  s += "; link acks sent " + std::to_string(c.linkAcksSent) + " received " +
       std::to_string(c.linkAcksReceived) + "; replies " + std::to_string(c.replies) +
       " (undefined " + std::to_string(c.undefinedReplies) + "); writes applied " +
       std::to_string(c.writesApplied) + "; scan-list deletes " +
       std::to_string(c.scanListDeletes) + "; alarms sent " + std::to_string(c.alarmsSent) +
       " acknowledged " + std::to_string(c.alarmsAcknowledged) + " unacknowledged " +
       std::to_string(u.pendingAlarms.size()) + " resent " + std::to_string(c.alarmsResent) +
       " given up " + std::to_string(c.alarmsGivenUp) + " suppressed " +
       std::to_string(c.alarmsSuppressed);
  if (c.unitBlockWritesUnplaced) {
    s += "; unit-block writes unplaced " + std::to_string(c.unitBlockWritesUnplaced);
  }
  if (c.alarmAcksUnmatched || c.alarmAcksMalformed) {
    s += "; alarm acks unmatched " + std::to_string(c.alarmAcksUnmatched) + " malformed " +
         std::to_string(c.alarmAcksMalformed);
  }
  if (c.variantMismatches || c.malformedRequests || c.unsupportedCommands) {
    s += "; wrong variant " + std::to_string(c.variantMismatches) + ", malformed " +
         std::to_string(c.malformedRequests) + ", unsupported " +
         std::to_string(c.unsupportedCommands);
  }
  s += "; faults";
  if (c.faults.empty()) s += " none";
  for (const auto& [name, n] : c.faults) s += " " + name + "=" + std::to_string(n);
  return s + "\n";
}

}  // namespace

std::string Simulator::CountersText() const {
  const LineCounters& l = impl_->line;
  std::string s = "line: frames in " + std::to_string(l.framesIn) + " (bad checksum " +
                  std::to_string(l.badChecksum) + ", damaged " + std::to_string(l.damaged) +
                  ", too short " + std::to_string(l.tooShort) + ", malformed " +
                  std::to_string(l.malformed) + "), noise bytes " + std::to_string(l.noiseBytes) +
                  ", for no unit " + std::to_string(l.unknownAddress) + ", unmatched link acks " +
                  std::to_string(l.linkAcksUnmatched) + "; frames out " +
                  std::to_string(l.framesOut) + ", bytes out " + std::to_string(l.bytesOut) + "\n";
  for (const UnitState& u : impl_->units) s += UnitLine(u);
  return s;
}

std::string Simulator::Command(std::string_view line, SimTime now) {
  const std::vector<std::string> w = Words(line);
  if (w.empty()) return "";
  const std::string& verb = w[0];
  const auto unitArg = [&](size_t at) -> std::optional<Address> {
    if (w.size() <= at) return std::nullopt;
    const auto a = ParseUnitAddress(w[at]);
    if (!a) return std::nullopt;
    return a->address;
  };
  if (verb == "help" || verb == "?") return kHelp;
  if (verb == "counters") return CountersText();
  if (verb == "units") {
    std::string s;
    for (const UnitState& u : impl_->units) {
      s += ToString(u.unitAddress()) + " groups " + std::to_string(u.groups()) + "\n";
    }
    return s.empty() ? "no units\n" : s;
  }
  if (verb == "faults") {
    std::string s;
    for (const Fault& f : impl_->faults.faults()) {
      s += Describe(f.def()) + " (seen " + std::to_string(f.seen()) + ", struck " +
           std::to_string(f.struck()) + ")\n";
    }
    return s.empty() ? "no faults\n" : s;
  }
  if (verb == "get") {
    const auto unit = unitArg(1);
    const auto point = w.size() > 2 ? ParsePointRef(w[2]) : std::nullopt;
    if (w.size() != 3 || !unit || !point) return "error: get UNIT INDEX.GROUP.SUB\n";
    const auto value = Value(*unit, *point);
    if (!value) return "error: " + w[1] + " defines no " + w[2] + "\n";
    return ToString(*unit) + " " + ToString(*point) + " = " + *value + " [" +
           ToHex(*Record(*unit, *point)) + "]\n";
  }
  if (verb == "set") {
    const auto unit = unitArg(1);
    const auto point = w.size() > 2 ? ParsePointRef(w[2]) : std::nullopt;
    if (w.size() < 4 || !unit || !point) return "error: set UNIT INDEX.GROUP.SUB VALUE\n";
    const std::string error = Set(*unit, *point, RestAfter(line, 3), now);
    if (!error.empty()) return "error: " + error + "\n";
    return "ok " + ToString(*unit) + " " + ToString(*point) + " = " + *Value(*unit, *point) + "\n";
  }
  if (verb == "alarm") {
    const auto unit = unitArg(1);
    std::optional<uint8_t> b[3];
    for (size_t i = 0; i < 3 && w.size() > 2 + i; ++i) b[i] = Byte(w[2 + i]);
    if (w.size() != 5 || !unit || !b[0] || !b[1] || !b[2]) {
      return "error: alarm UNIT INDEX GROUP SUB\n";
    }
    if (!RaiseAlarm(*unit, {PointRef{*b[0], *b[1], *b[2]}}, now)) {
      return "error: no alarm event from " + w[1] + " (no such unit, or silent)\n";
    }
    return "ok alarm event from " + w[1] + "\n";
  }
  if (verb == "fault") {
    const auto kind = w.size() > 1 ? FaultKindFromName(w[1]) : std::nullopt;
    if (w.size() < 3 || w.size() > 4 || !kind || (w[2] != "on" && w[2] != "off")) {
      return "error: fault NAME on|off [P]\n";
    }
    std::optional<double> p;
    if (w.size() == 4) {
      char* end = nullptr;
      const double v = std::strtod(w[3].c_str(), &end);
      if (end != w[3].c_str() + w[3].size() || !(v >= 0 && v <= 1)) {
        return "error: probability between 0 and 1\n";
      }
      p = v;
    }
    impl_->faults.Switch(*kind, w[2] == "on", p);
    return "ok fault " + w[1] + " " + w[2] + "\n";
  }
  return "error: unknown command '" + verb + "' (try help)\n";
}

}  // namespace korvane_sim
