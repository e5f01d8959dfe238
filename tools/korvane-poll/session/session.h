// One run of the poller against the driver: the loaded library, the host's
// configuration, the open channel with its units, and the requests in
// flight, each watched until it completes, is given back or times out.
#pragma once

#include <hostcomm/host.h>
#include <korvane_decode/parameters.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "cli/cli.h"
#include "cli/port_address.h"
#include "output/output.h"
#include "points/points.h"
#include "points/unit_types.h"
#include "points/values.h"
#include "session/host_clock.h"
#include "session/unit_probe.h"

namespace poll {

class BusTap;
class SimLink;
class TraceSink;

// A write of an integer to a parameter with a value field, held back until
// reads of the parameter have shown that the field is not fixed point: the
// driver takes the value bytes for a fixed-point field as a single-precision
// number, so an integer's bits would store a value nobody wrote.
struct HeldWrite {
  int16_t entry = 0;
  Point point;
  uint8_t valueType = 0;
  WriteData data;
  uint8_t flags = 0;
  uint8_t textFormat = 0;
  bool textRead = false;  // the second read, of the value text, is out
};

// A request in flight and what its answer will say.
struct Tracked {
  std::unique_ptr<hostcomm::Request> request;
  std::optional<HeldWrite> held;  // request is a read made for this write
  // Both records start as empty objects, not null: the null Json's noexcept
  // constructor reaches a throw that clang-tidy cannot rule out.
  Json record = Json::object();   // op, unit, point, ... filled at submit
  std::optional<ValueType> type;  // reads
  std::string unit;               // reads: the unit's address and the point, for hex
  Point point;
  uint32_t submittedAt = 0;
  uint32_t deadline = 0;
  uint64_t sequence = 0;      // the order of submission, from 1
  double timeoutSeconds = 0;  // host time after which it is withdrawn
  bool done = false;
  std::string status;            // ok, failed, timeout, released, withdrawn
  Json answer = Json::object();  // the full record once done
  std::optional<Value> value;    // a read's value, once ok
  // A number read's value text as the unit gave it: "45.00", where the
  // value is 45.
  std::optional<std::string> valueText;
};

class Session {
 public:
  Session(const Options& options, Output& output, std::ostream& err);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Loads the configuration, the driver and the database; on failure prints
  // the reason and returns the exit code.
  int Setup();
  // OpenChannel and InitChannel on the port ("" = --port, else sim).
  Json Open(const std::string& portText, int* exitCode);
  Json Close();
  bool IsOpen() const { return channel_ != nullptr; }
  const std::string& PortText() const { return portText_; }

  // The scan's probe, before a channel is open: each address asked for its
  // unit block on the bare port by the poller itself, up to tries times with
  // timeoutMs of host time each (session/unit_probe.h). False with the
  // reason when the port cannot be used or the run is interrupted.
  bool ProbeUnits(const std::vector<std::string>& addresses, uint32_t timeoutMs, int tries,
                  std::vector<ProbeOutcome>* outcomes, std::string* error);

  // The unit-table entry an address was given by InitUnit.
  std::optional<int16_t> Entry(const std::string& address) const;

  // timeoutSeconds: the host time-out of this request instead of --timeout.
  Tracked* SubmitUnit(const std::string& address,
                      std::optional<double> timeoutSeconds = std::nullopt);
  Tracked* SubmitRead(const std::string& address, const Point& point, const ValueType& type,
                      uint8_t flags, std::optional<double> timeoutSeconds = std::nullopt);
  Tracked* SubmitWrite(const std::string& address, const Point& point, const ValueType& type,
                       const std::string& value, uint8_t flags);
  Tracked* SubmitStatus(const std::string& address);
  // A record that needs no waiting: point text, statistics, stop, flush.
  Json PointText(const std::string& address, const Point& point);
  Json Statistics(bool reset);
  Json StopUnit(const std::string& address);
  Json Flush();
  // An answer for a command that could not be carried out.
  Json Refusal(const std::string& op, const std::string& error) const;

  // Host time passes, in small steps; false when interrupted.
  bool Pass(uint32_t ms);
  // Waits until every given request is done; false when interrupted.
  bool Wait(const std::vector<Tracked*>& requests);
  // Withdraws every request still in flight (CancelDCB); how many there were.
  size_t WithdrawAll(const std::string& why);
  // Requests not done yet.
  std::vector<Tracked*> Outstanding() const;
  // Forgets finished requests (their answers have been used).
  void Forget(Tracked* t);
  void ForgetDone();

  // Called for every answer when its request finishes, and for every alarm
  // event record.
  void OnAnswer(std::function<void(Tracked&)> fn) { onAnswer_ = std::move(fn); }
  void OnAlarm(std::function<void(const Json&)> fn) { onAlarm_ = std::move(fn); }
  // Where host messages go (stderr unless redirected, e.g. by the watch).
  void OnMessage(std::function<void(const std::string&)> fn);
  // Where trace lines bound for standard error go instead; a trace file
  // keeps them. False when there is no trace or it goes to a file.
  bool OnTrace(std::function<void(const std::string&)> fn);

  // The host time at which the point's value last came from the bus (a
  // reply for it, its block or a scan list); nothing before the first.
  std::optional<uint32_t> HeardAt(const std::string& address, const Point& point) const;
  // Why values of the unit are not fresh from the bus: its port's line is
  // down, or the driver finds the unit not responding; "" when neither.
  std::string StaleReason(const std::string& address);

  const UnitTypes* Types() const { return types_ ? &*types_ : nullptr; }
  // The database as the frame decoder lays it out (blocks and offsets), and
  // the file it was read from.
  const korvane_decode::ParameterTable* DecodeTable() const {
    return decodeTable_ ? &*decodeTable_ : nullptr;
  }
  const std::string& DatabasePath() const { return databasePath_; }
  const HostClock& Clock() const { return clock_; }
  std::vector<std::pair<std::string, int32_t>> Counters();
  std::string Stamp() const { return clock_.Stamp(); }

 private:
  // Host time between two looks at the requests in flight.
  static constexpr uint32_t kStepMs = 10;

  Tracked* Track(std::unique_ptr<hostcomm::Request> r, Json record,
                 std::optional<ValueType> type = std::nullopt,
                 std::optional<HeldWrite> held = std::nullopt,
                 std::optional<double> timeoutSeconds = std::nullopt);
  // A request that completed: answered, or, for a held write, the next step.
  void Completed(Tracked& t);
  void ProceedWithHeldWrite(Tracked& t);
  // Ends a tracked request with an error of the poller's own.
  void Refuse(Tracked& t, const std::string& error);
  // The meaning of a result, with the port's state for the results that a
  // line that is down gives.
  std::string MeaningOf(int32_t result) const;
  // An answer for a request that could not be made; it counts as done.
  Tracked* Refused(Json record, const std::string& error);
  void Check();  // completions, time-outs, debug texts
  // One request's state looked at at host time now: completed, given back,
  // withdrawn or due.
  void Look(Tracked& t, uint32_t now);
  // Sequences of the requests whose state may have changed since the last
  // look: those the host said completed, those whose time-out is due, and
  // all after a command that gives requests back. Those before cursor wait
  // for the next check, as a walk in submission order would leave them.
  void Candidates(uint64_t cursor, uint64_t now, std::set<uint64_t>* out);
  // A held write's next request takes the place of the one done.
  void Rebind(Tracked& t, std::unique_ptr<hostcomm::Request> r);
  void Untrack(Tracked& t);  // no longer in flight
  uint64_t Now64();          // host time in ms, without the 32-bit wrap
  void Finish(Tracked& t, const std::string& status);
  void TakeDebug();
  // The records of the unit's alarm event, one per point it names.
  void EmitAlarm(const std::string& unit);
  // A hex point's raw record, from the replies seen on the port.
  std::string RawRecord(const Tracked& t) const;
  Json Base(const std::string& op) const;
  // The steps of Setup; each prints its failure and returns its exit code.
  int StartClock();
  void CatchHostMessages();
  int LoadConfiguration();
  int LoadDatabase();
  int LoadDriver();
  int OpenTaps();  // the frame decoder's table, the capture and the trace
  bool FindDatabase(std::string* path, std::string* error);
  // The host's name of the port, with the simulator started for a sim port.
  bool PortName(const PortAddress& port, std::string* hostName, std::string* error);
  // InitChannel, with the debug mode and the host's polls set first.
  int32_t InitChannel();
  // The open's answer when OpenChannel or InitChannel fails.
  Json OpenFailed(Json r, const PortAddress& port, const std::string& step, int32_t result,
                  int* exitCode);
  bool SetPortSettings(PortKind kind, std::string* error);
  bool ProbeOne(int16_t handle, const std::string& address, uint32_t timeoutMs, int tries,
                uint8_t* sequence, ProbeOutcome* out);
  bool WaitForConnection(std::string* error);

  const Options& options_;
  Output& output_;
  std::ostream& err_;
  HostClock clock_;
  std::optional<UnitTypes> types_;
  // The same database as the frame decoder reads it: for the trace, the
  // capture's frames and hex points.
  std::optional<korvane_decode::ParameterTable> decodeTable_;
  std::unique_ptr<BusTap> tap_;
  std::string databasePath_;
  std::string databaseDir_;
  std::string linkDir_;  // a directory made to hold korvane.dbf under its name
  std::unique_ptr<hostcomm::DriverLibrary> driver_;
  std::unique_ptr<SimLink> sim_;
  std::unique_ptr<hostcomm::Channel> channel_;
  std::unique_ptr<TraceSink> trace_;
  std::string portText_;
  std::map<std::string, int16_t> entries_;
  std::vector<std::unique_ptr<Tracked>> tracked_;
  // The requests in flight by sequence, by request block and by due time,
  // and the blocks the host said completed since the last check: a check
  // looks only at those whose state can have changed.
  std::map<uint64_t, Tracked*> live_;
  std::unordered_map<const hostcomm::Request*, Tracked*> owners_;
  std::set<std::pair<uint64_t, uint64_t>> due_;  // (due time, sequence)
  std::vector<const hostcomm::Request*> noticed_;
  bool sweep_ = false;      // requests may have been given back
  bool sweepNext_ = false;  // and some of them wait for the next check
  uint64_t nextSequence_ = 1;
  uint64_t now64_ = 0;
  uint32_t lastNow_ = 0;
  // Blocks given back or withdrawn stay readable until the channel closes:
  // the driver may still name them in its cache.
  std::vector<std::unique_ptr<hostcomm::Request>> retired_;
  std::function<void(Tracked&)> onAnswer_;
  std::function<void(const Json&)> onAlarm_;
  std::function<void(const std::string&)> onMessage_;
  std::vector<std::string> messages_;  // host messages since the last open
};

// Set by SIGINT and SIGTERM.
void InstallSignalHandlers();
bool Interrupted();
void ClearInterrupt();

}  // namespace poll
