// The bus scan: every address of the list is first asked by the poller
// itself for its unit block on the bare port (a short time-out, one retry,
// no resends: session/unit_probe.h); the units that answered are then taken
// into use through the driver, asked for their name and software version
// from their own block, and given up again when the unit table is full, so
// that a list longer than the table can be scanned.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>

#include "cli/exit_codes.h"
#include "cli/scan_list.h"
#include "modes/mode_channel.h"
#include "modes/modes.h"
#include "output/result_codes.h"

namespace poll {
namespace {

// The unit's own block: its name and its software version.
constexpr uint8_t kUnitBlock = 128;
constexpr uint8_t kNameSub = 0;
constexpr uint8_t kVersionSub = 1;
// The driver's result for a unit that does not reply.
constexpr int32_t kNotResponding = 23;
// Reads of the unit block the probe sends to an address that stays silent.
constexpr int kProbeTries = 2;

std::string ValueOf(const Tracked& read) {
  if (read.status != "ok" || !read.value) return "";
  return ValueText(*read.value);
}

// Reads one parameter of the unit block with the database's type for it.
Tracked* ReadUnitBlock(Session& session, const std::string& unit, uint8_t sub) {
  Point point{kUnitBlock, 0, sub};
  const UnitTypes* types = session.Types();
  ValueType type = DefaultValueType(types ? types->Find(kUnitBlock, sub) : nullptr);
  // A version is a text: "2.50" is not the number 2.5.
  if (type.kind == ValueKind::Number) type.kind = ValueKind::Text;
  return session.SubmitRead(unit, point, type, 0);
}

Json Base(Session& session, const std::string& address) {
  Json r = Json::object();
  r["time"] = session.Stamp();
  r["op"] = "scan";
  r["unit"] = address;
  return r;
}

// The line of an address that did not answer the probe.
Json SilentRecord(Session& session, const ProbeOutcome& probe, const Options& options) {
  Json r = Base(session, probe.address);
  r["time"] = probe.time;
  r["result"] = kNotResponding;
  r["hostResult"] = 0;
  r["meaning"] = ResultMeaning(kNotResponding);
  r["ms"] = probe.ms;
  r["status"] = "absent";
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%g", options.scanTimeoutSeconds);
  r["error"] =
      "no reply to " + std::to_string(probe.tries) + " unit-block reads of " + seconds + " s each";
  return r;
}

// The line of a unit that answered the probe, from its InitUnit's answer and
// the reads of its name and version.
Json UnitRecord(Session& session, const Tracked& unit, const std::string& address, bool* present,
                bool* interrupted) {
  Json r = Base(session, address);
  r["time"] = unit.answer.value("time", session.Stamp());
  r["result"] = unit.answer.value("result", Json());
  r["hostResult"] = unit.answer.value("hostResult", Json());
  r["meaning"] = unit.answer.value("meaning", "");
  r["ms"] = unit.answer.value("ms", Json());
  if (unit.status != "ok") {
    r["status"] = unit.answer.value("result", -1) == kNotResponding ? "absent" : "error";
    r["error"] = "answered the probe, but not the driver: " +
                 unit.answer.value("error", unit.status + " " + unit.answer.value("meaning", ""));
    return r;
  }
  Tracked* name = ReadUnitBlock(session, address, kNameSub);
  Tracked* version = ReadUnitBlock(session, address, kVersionSub);
  if (!session.Wait({name, version})) {
    session.WithdrawAll("interrupted");
    *interrupted = true;
  }
  *present = true;
  r["status"] = "present";
  r["name"] = ValueOf(*name);
  r["version"] = ValueOf(*version);
  if (name->status != "ok" || version->status != "ok") {
    const Tracked& bad = name->status != "ok" ? *name : *version;
    r["error"] = "unit block " + bad.answer.value("point", "") + ": " + bad.status + " " +
                 bad.answer.value("meaning", "");
  }
  return r;
}

// The same address with the other variant: the driver's unit table tells
// addresses apart without their g mark, so the one is given up before the
// other is taken into use.
std::string OtherVariant(const std::string& address) {
  if (!address.empty() && address.back() == 'g') return address.substr(0, address.size() - 1);
  return address + "g";
}

}  // namespace

int RunScan(const Options& options, Session& session, Output& output) {
  std::vector<std::string> addresses;
  std::string error;
  if (!ParseScanList(options.scanList, &addresses, &error)) {
    output.Emit(session.Refusal("scan", error));
    return kExitUsage;
  }
  std::vector<ProbeOutcome> probes;
  const auto timeoutMs = static_cast<uint32_t>(std::lround(options.scanTimeoutSeconds * 1000.0));
  if (!session.ProbeUnits(addresses, timeoutMs, kProbeTries, &probes, &error)) {
    if (Interrupted()) return kExitInterrupted;
    output.Emit(session.Refusal("scan", error));
    return kExitSetup;
  }
  ModeChannel channel(options, session, output);
  if (auto failed = channel.Open()) return *failed;
  bool anyPresent = false;
  std::deque<std::string> inUse;
  for (const auto& probe : probes) {
    if (!probe.answered) {
      output.Emit(SilentRecord(session, probe, options));
      continue;
    }
    const std::string other = OtherVariant(probe.address);
    if (std::find(inUse.begin(), inUse.end(), other) != inUse.end()) {
      session.StopUnit(other);
      std::erase(inUse, other);
    }
    Tracked* unit = session.SubmitUnit(probe.address);
    bool interrupted = !channel.Wait({unit});
    if (unit->done) {
      output.Emit(UnitRecord(session, *unit, probe.address, &anyPresent, &interrupted));
    }
    // The driver keeps a unit's cache elements by its entry, so an entry
    // taken again at once would answer the next address from the elements
    // of this one: the entries are given up oldest first, only when the
    // table is full.
    if (session.Entry(probe.address)) inUse.push_back(probe.address);
    if (inUse.size() >= static_cast<size_t>(options.unitTableSize)) {
      session.StopUnit(inUse.front());
      inUse.pop_front();
    }
    session.ForgetDone();
    if (interrupted) return channel.Interrupted();
  }
  return channel.Finish(anyPresent ? kExitOk : kExitRequestFailed);
}

}  // namespace poll
