// The bus scan: each address of the list is taken into use with a short
// host time-out, a unit that answers is asked for its name and software
// version from its own block, and the entry is given up again, so that a
// list longer than the unit table can be scanned.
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
// A withdrawn request stays on the bus until the driver gives it up: three
// tries of 5 s each, answered at the next tick of the cache timer. The bus
// carries one request at a time, so the next address cannot be asked before.
constexpr uint32_t kGiveUpMs = 16000;

std::string ValueOf(const Tracked& read) {
  if (read.status != "ok" || !read.value) return "";
  return ValueText(*read.value);
}

// Reads one parameter of the unit block with the database's type for it.
Tracked* ReadUnitBlock(Session& session, const std::string& unit, uint8_t sub, double timeout) {
  Point point{kUnitBlock, 0, sub};
  const UnitTypes* types = session.Types();
  ValueType type = DefaultValueType(types ? types->Find(kUnitBlock, sub) : nullptr);
  // A version is a text: "2.50" is not the number 2.5.
  if (type.kind == ValueKind::Number) type.kind = ValueKind::Text;
  return session.SubmitRead(unit, point, type, 0, timeout);
}

// The scan line of one address from the answer of its InitUnit.
Json ScanRecord(Session& session, const Tracked& unit, const std::string& address,
                const Options& options, bool* present, bool* interrupted) {
  Json r = Json::object();
  r["time"] = unit.answer.value("time", session.Stamp());
  r["op"] = "scan";
  r["unit"] = address;
  r["result"] = unit.answer.value("result", Json());
  r["hostResult"] = unit.answer.value("hostResult", Json());
  r["meaning"] = unit.answer.value("meaning", "");
  r["ms"] = unit.answer.value("ms", Json());
  const int32_t result = unit.answer.value("result", -1);
  if (unit.status == "ok") {
    Tracked* name = ReadUnitBlock(session, address, kNameSub, options.scanTimeoutSeconds);
    Tracked* version = ReadUnitBlock(session, address, kVersionSub, options.scanTimeoutSeconds);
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
  } else if (unit.status == "timeout" || result == kNotResponding) {
    r["status"] = "absent";
    if (unit.status == "timeout") {
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%g", options.scanTimeoutSeconds);
      r["result"] = kNotResponding;
      r["meaning"] = ResultMeaning(kNotResponding);
      std::string error = std::string("no answer within ") + seconds + " s";
      const double waited = unit.timeoutSeconds - options.scanTimeoutSeconds;
      if (waited > 0) {
        std::snprintf(seconds, sizeof seconds, "%g", waited);
        error += std::string(" after ") + seconds + " s of the bus trying the address before";
      }
      r["error"] = error + ": withdrawn with CancelDCB";
    }
  } else {
    r["status"] = "error";
    if (unit.answer.contains("error")) r["error"] = unit.answer["error"];
  }
  return r;
}

}  // namespace

int RunScan(const Options& options, Session& session, Output& output) {
  std::vector<std::string> addresses;
  std::string error;
  if (!ParseScanList(options.scanList, &addresses, &error)) {
    output.Emit(session.Refusal("scan", error));
    return kExitUsage;
  }
  ModeChannel channel(options, session, output);
  if (auto failed = channel.Open()) return *failed;
  bool anyPresent = false;
  std::deque<std::string> inUse;
  uint32_t busyUntil = session.Clock().Now();  // host time the bus is free again
  for (const auto& address : addresses) {
    // An address's time-out starts once the bus is free for its request.
    const uint32_t now = session.Clock().Now();
    const uint32_t wait = static_cast<int32_t>(busyUntil - now) > 0 ? busyUntil - now : 0;
    Tracked* unit = session.SubmitUnit(address, options.scanTimeoutSeconds + wait / 1000.0);
    bool interrupted = !channel.Wait({unit});
    if (unit->status == "timeout") busyUntil = now + wait + kGiveUpMs;
    if (unit->done) {
      output.Emit(ScanRecord(session, *unit, address, options, &anyPresent, &interrupted));
    }
    // The driver keeps a unit's cache elements by its entry, so an entry
    // taken again at once would answer the next address from the elements
    // of this one: the entries are given up oldest first, only when the
    // table is full.
    if (session.Entry(address)) inUse.push_back(address);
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
