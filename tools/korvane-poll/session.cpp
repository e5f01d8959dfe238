#include "session.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debug_output.h"
#include "exit_codes.h"
#include "platform/hostcomm.h"
#include "port_settings.h"
#include "result_codes.h"
#include "rs485.h"
#include "sim_link.h"
#include "trace_sink.h"

namespace poll {
namespace {

volatile std::sig_atomic_t gInterrupted = 0;

void OnSignal(int) { gInterrupted = 1; }

// The loop port on which the in-process simulator answers.
constexpr const char* kSimLoop = "korvane-sim";
// Host time between two looks at the requests in flight.
constexpr uint32_t kStepMs = 10;

bool IsFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ProgramDirectory() {
  char buffer[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return ".";
  std::string path(buffer, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string Absolute(const std::string& path) {
  char buffer[PATH_MAX];
  if (::realpath(path.c_str(), buffer) != nullptr) return buffer;
  return path;
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Meaning(int32_t result) { return ResultMeaning(result); }

// The request block is packed: its fields are read by value, never bound to
// references, which could be misaligned.
int32_t ResultOf(const DCB& d) { return d.result; }
int16_t HostResultOf(const DCB& d) { return d.hostResult; }
uint32_t ElapsedOf(const DCB& d) { return d.elapsed; }
int16_t UnitOf(const DCB& d) { return d.unit; }

}  // namespace

void InstallSignalHandlers() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
}

bool Interrupted() { return gInterrupted != 0; }
void ClearInterrupt() { gInterrupted = 0; }

Session::Session(const Options& options, Output& output, std::ostream& err)
    : options_(options), output_(output), err_(err) {}

Session::~Session() {
  if (channel_) Close();
  hostcomm::SetPoll(0, nullptr);
  driver_.reset();
  hostcomm::SetLogSink(nullptr);
  if (!linkDir_.empty()) {
    std::string link = linkDir_ + "/korvane.dbf";
    ::unlink(link.c_str());
    ::rmdir(linkDir_.c_str());
  }
}

void Session::OnMessage(std::function<void(const std::string&)> fn) { onMessage_ = std::move(fn); }

bool Session::FindDatabase(std::string* path, std::string* error) {
  if (!options_.database.empty()) {
    if (!IsFile(options_.database)) {
      *error = "unit-type database " + options_.database + ": no such file";
      return false;
    }
    *path = options_.database;
    return true;
  }
  std::vector<std::string> tried;
  if (!options_.config.empty()) {
    std::string bin = ProfileGetString("HOST", "BIN", "");
    if (!bin.empty()) {
      std::replace(bin.begin(), bin.end(), '\\', '/');
      std::string candidate = bin + "/korvane.dbf";
      if (IsFile(candidate)) {
        *path = candidate;
        return true;
      }
      *error = "unit-type database " + candidate + " ([HOST] BIN of " + options_.config +
               "): no such file; give --db FILE";
      return false;
    }
  }
  const std::string dir = ProgramDirectory();
  for (const std::string& candidate :
       {std::string("korvane.dbf"), dir + "/korvane.dbf",
        dir + "/../share/korvane/examples/korvane.dbf", std::string(KORVANE_BUILD_DB)}) {
    if (IsFile(candidate)) {
      *path = candidate;
      return true;
    }
    tried.push_back(candidate);
  }
  *error = "no unit-type database: give --db FILE (looked for";
  for (const auto& t : tried) *error += " " + t;
  *error += ")";
  return false;
}

int Session::Setup() {
  std::string error;
  auto spec = ParsePortSpec(options_.port.empty() ? "sim" : options_.port, &error);
  if (!spec) {
    err_ << "korvane-poll: " << error << "\n";
    return kExitUsage;
  }
  if (options_.speed == 0 && spec->kind != PortKind::Sim) {
    err_ << "korvane-poll: --speed 0 needs the in-process simulator (--port sim): a controller "
            "on a real port lives in wall-clock time\n";
    return kExitUsage;
  }
  // A real port at wall-clock speed runs on the host's event loop; the
  // simulator and any other speed run on the virtual clock.
  const bool real = spec->kind != PortKind::Sim && options_.speed == 1;
  clock_.Start(real ? hostcomm::ClockKind::Real : hostcomm::ClockKind::Virtual, options_.speed);
  hostcomm::SetLogSink([this](const std::string& line) {
    messages_.push_back(line);
    // Every failed request is noted by the port library too; its answer
    // already says so.
    if (line.rfind("driver error", 0) == 0) return;
    if (onMessage_) {
      onMessage_(line);
    } else {
      err_ << "korvane-poll: host: " << line << "\n";
      err_.flush();
    }
  });

  if (!options_.config.empty() && !hostcomm::LoadProfile(options_.config, &error)) {
    err_ << "korvane-poll: configuration file " << options_.config << ": " << error << "\n";
    return kExitSetup;
  }
  for (const auto& [key, value] : options_.settings) hostcomm::SetProfile("KORVANE", key, value);
  if (options_.log) hostcomm::SetProfile("KORVANE", "TraceToLogFile", "1");
  if (options_.alarms) hostcomm::SetProfile("KORVANE", "ShowAlarmEvents", "1");

  std::string database;
  if (!FindDatabase(&database, &error)) {
    err_ << "korvane-poll: " << error << "\n";
    return kExitSetup;
  }
  types_ = UnitTypes::Load(database, &error);
  if (!types_) {
    err_ << "korvane-poll: " << error << "\n";
    return kExitSetup;
  }
  // The driver opens korvane.dbf in [HOST] BIN: a database of another name
  // is shown to it under that name through a link in a directory of our own.
  database = Absolute(database);
  databasePath_ = database;
  databaseDir_ = DirectoryOf(database);
  if (BaseName(database) != "korvane.dbf") {
    char pattern[] = "/tmp/korvane-poll-XXXXXX";
    if (::mkdtemp(pattern) == nullptr ||
        ::symlink(database.c_str(), (std::string(pattern) + "/korvane.dbf").c_str()) != 0) {
      err_ << "korvane-poll: cannot link " << database
           << " as korvane.dbf: " << std::strerror(errno) << "\n";
      return kExitSetup;
    }
    linkDir_ = pattern;
    databaseDir_ = linkDir_;
  }
  hostcomm::SetProfile("HOST", "BIN", databaseDir_);

  std::string driverPath = options_.driver;
  if (driverPath.empty()) {
    driverPath = hostcomm::DefaultDriverPath();
    std::string installed = ProgramDirectory() + "/../lib/korvane/libkorvane.so";
    if (!IsFile(driverPath) && IsFile(installed)) driverPath = installed;
  }
  driver_ = hostcomm::DriverLibrary::Load(driverPath, &error);
  if (!driver_) {
    err_ << "korvane-poll: " << error << "\n";
    return kExitSetup;
  }
  if (driver_->Info() == nullptr) {
    err_ << "korvane-poll: driver " << driverPath << " handed out no driver information\n";
    return kExitSetup;
  }

  if (options_.traceMode || options_.alarms) {
    trace_ = TraceSink::Open(options_.traceFile, options_.format, err_, &error);
    if (!trace_) {
      err_ << "korvane-poll: " << error << "\n";
      return kExitSetup;
    }
  }
  return kExitOk;
}

Json Session::Base(const std::string& op) const { return Json{{"time", Stamp()}, {"op", op}}; }

Json Session::Refusal(const std::string& op, const std::string& error) const {
  Json r = Base(op);
  r["status"] = "error";
  r["result"] = nullptr;
  r["hostResult"] = nullptr;
  r["error"] = error;
  return r;
}

Json Session::Open(const std::string& portText, int* exitCode) {
  *exitCode = kExitOk;
  std::string text = !portText.empty() ? portText : (options_.port.empty() ? "sim" : options_.port);
  std::string error;
  if (channel_) {
    *exitCode = kExitUsage;
    return Refusal("open", "a channel is open on " + portText_ + ": close it first");
  }
  auto spec = ParsePortSpec(text, &error);
  if (!spec) {
    *exitCode = kExitUsage;
    return Refusal("open", error);
  }
  std::string hostName;
  switch (spec->kind) {
    case PortKind::Sim:
      sim_.reset();
      sim_ = SimLink::Start(kSimLoop, spec->simConfig, databasePath_, clock_.Now(), &error);
      if (!sim_) {
        *exitCode = kExitSetup;
        return Refusal("open", error);
      }
      hostName = std::string("loop:") + kSimLoop;
      break;
    case PortKind::Tcp:
      hostName = "tcp:" + spec->host + ":" + std::to_string(spec->tcpPort);
      break;
    case PortKind::Serial:
      if (spec->rs485 && !EnableRs485(spec->device, &error)) {
        *exitCode = kExitSetup;
        return Refusal("open", error);
      }
      hostName = "serial:" + spec->device + ":" + spec->serial.Text();
      break;
  }
  messages_.clear();
  Json r = Base("open");
  r["port"] = spec->Text();
  channel_ = std::make_unique<hostcomm::Channel>(*driver_, hostName, options_.unitTableSize);
  int32_t result = channel_->openResult();
  std::string step = "OpenChannel";
  if (result == 0 && !options_.portSettings.empty() && !SetPortSettings(spec->kind, &error)) {
    channel_->Close();
    channel_.reset();
    *exitCode = kExitSetup;
    return Refusal("open", error);
  }
  if (result == 0) {
    if (trace_) {
      // Alarm events alone come with mode 2; the mode asked for wins.
      channel_->SetDebug(static_cast<uint8_t>(options_.traceMode.value_or(2)));
    }
    const uint32_t hostPolls = driver_->Info()->hostPolls;
    if (hostPolls != 0) {
      hostcomm::SetPoll(hostPolls, [this] {
        if (channel_) channel_->Poll();
      });
    }
    result = channel_->Start();
    step = "InitChannel";
    if (result == 0 && spec->kind == PortKind::Tcp && !WaitForConnection(&error)) {
      channel_->Close();
      channel_.reset();
      hostcomm::SetPoll(0, nullptr);
      *exitCode = kExitSetup;
      Json refusal = Refusal("open", error);
      refusal["port"] = spec->Text();
      if (!messages_.empty()) refusal["messages"] = messages_;
      return refusal;
    }
    if (result != 0) channel_->Close();
  }
  r["status"] = StatusOf(result);
  r["result"] = result;
  r["hostResult"] = result == 0 ? 0 : 8200;
  r["meaning"] = Meaning(result);
  if (result != 0) {
    channel_.reset();
    hostcomm::SetPoll(0, nullptr);
    *exitCode = kExitSetup;
    r["error"] = std::string(step) + " failed on port " + spec->Text() + ": " + Meaning(result);
    if (!messages_.empty()) r["messages"] = messages_;
    return r;
  }
  r["channel"] = channel_->slot();
  r["driver"] = std::string(driver_->Info()->title,
                            strnlen(driver_->Info()->title, sizeof driver_->Info()->title));
  portText_ = spec->Text();
  return r;
}

bool Session::SetPortSettings(PortKind kind, std::string* error) {
  const auto& names = PortSettingNames(kind);
  for (const auto& setting : options_.portSettings) {
    if (std::find(names.begin(), names.end(), setting.first) == names.end()) {
      *error = "this kind of port takes no setting " + setting.first;
      return false;
    }
  }
  const int16_t handle = NewestPortHandle();
  if (handle == 0) {
    *error = "the channel's port cannot be found";
    return false;
  }
  return ApplyPortSettings(handle, options_.portSettings, error);
}

bool Session::WaitForConnection(std::string* error) {
  // Units are taken into use only once the connection stands: a request
  // written to a port that is not connected yet would only fail.
  const int16_t handle = NewestPortHandle();
  const uint32_t limit = static_cast<uint32_t>(options_.timeoutSeconds * 1000.0);
  const uint32_t start = clock_.Now();
  while (PortParameter(handle, "CONNECTED") != "1") {
    if (clock_.Now() - start >= limit || !Pass(kStepMs)) {
      *error = Interrupted() ? "interrupted while connecting"
                             : "no connection within " + std::to_string(limit / 1000) +
                                   " s (nothing listening there?)";
      return false;
    }
  }
  return true;
}

Json Session::Close() {
  if (!channel_) return Refusal("close", "no channel is open");
  WithdrawAll("the channel closes");
  channel_->Close();
  channel_.reset();
  hostcomm::SetPoll(0, nullptr);
  retired_.clear();
  entries_.clear();
  Json r = Base("close");
  r["port"] = portText_;
  r["status"] = "ok";
  r["result"] = 0;
  r["hostResult"] = 0;
  return r;
}

std::optional<int16_t> Session::Entry(const std::string& address) const {
  auto it = entries_.find(address);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

Tracked* Session::Track(std::unique_ptr<hostcomm::Request> r, Json record,
                        std::optional<ValueType> type) {
  auto t = std::make_unique<Tracked>();
  t->type = type;
  t->submittedAt = clock_.Now();
  t->deadline = t->submittedAt + static_cast<uint32_t>(options_.timeoutSeconds * 1000.0);
  t->record = std::move(record);
  t->request = std::move(r);
  tracked_.push_back(std::move(t));
  Tracked* p = tracked_.back().get();
  if (!p->request->Busy()) Finish(*p, p->request->completions ? "" : "withdrawn");
  return p;
}

Tracked* Session::SubmitUnit(const std::string& address) {
  auto r = channel_->InitUnit(address);
  // The driver has written the entry it took; a unit that is refused at
  // once takes none.
  if (r->Busy() || ResultOf(r->dcb) == 0) entries_[address] = UnitOf(r->dcb);
  Json record = Base("unit");
  record["unit"] = address;
  return Track(std::move(r), record);
}

Tracked* Session::SubmitRead(const std::string& address, const Point& point, const ValueType& type,
                             uint8_t flags) {
  auto entry = Entry(address);
  auto r = channel_->Read(*entry, point.index, point.group, point.subIndex, type.HostCode(), flags,
                          type.DataSize());
  Json record = Base("read");
  record["unit"] = address;
  record["point"] = FormatPoint(point, Types());
  record["type"] = type.Name();
  if (flags) record["flags"] = FormatFlags(flags);
  return Track(std::move(r), record, type);
}

Tracked* Session::SubmitWrite(const std::string& address, const Point& point, const ValueType& type,
                              const std::string& value, uint8_t flags) {
  std::string error;
  auto data = EncodeValue(type, value, &error);
  auto entry = Entry(address);
  auto r = channel_->Write(*entry, point.index, point.group, point.subIndex, type.HostCode(),
                           data->bytes, data->bitCount, flags);
  Json record = Base("write");
  record["unit"] = address;
  record["point"] = FormatPoint(point, Types());
  record["type"] = type.Name();
  if (flags) record["flags"] = FormatFlags(flags);
  record["written"] = value;
  return Track(std::move(r), record);
}

Tracked* Session::SubmitStatus(const std::string& address) {
  auto r = channel_->Make(kCmdStatusUnit, 0);
  r->dcb.unit = *Entry(address);
  channel_->Submit(*r);
  Json record = Base("status");
  record["unit"] = address;
  return Track(std::move(r), record);
}

void Session::Finish(Tracked& t, const std::string& how) {
  const DCB& dcb = t.request->dcb;
  std::string status = how;
  if (status.empty()) status = StatusOf(ResultOf(dcb));
  t.done = true;
  t.status = status;
  Json a = t.record;
  a["time"] = Stamp();
  a["status"] = status;
  a["result"] = ResultOf(dcb);
  a["hostResult"] = HostResultOf(dcb);
  if (status == "timeout") {
    a["meaning"] = ResultOf(dcb) == 0 ? std::string("withdrawn after the host time-out")
                                      : Meaning(ResultOf(dcb));
    a["ms"] = clock_.Now() - t.submittedAt;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", options_.timeoutSeconds);
    a["error"] = std::string("no answer within ") + seconds + " s: withdrawn with CancelDCB";
  } else if (status == "released") {
    a["meaning"] = HostResultMeaning(HostResultOf(dcb));
    a["ms"] = clock_.Now() - t.submittedAt;
  } else if (status == "withdrawn") {
    a["meaning"] = Meaning(ResultOf(dcb));
    a["ms"] = clock_.Now() - t.submittedAt;
  } else {
    a["meaning"] = Meaning(ResultOf(dcb));
    a["ms"] = ElapsedOf(dcb);
  }
  const std::string op = t.record.value("op", "");
  if (status == "ok" && t.type) {
    std::vector<uint8_t> data(t.request->data.begin(), t.request->data.end());
    t.value = DecodeValue(*t.type, data);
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

void Session::TakeDebug() {
  if (!channel_) return;
  for (auto& d : channel_->TakeDebug()) {
    const std::string stamp = Stamp();
    if (trace_ && options_.traceMode) trace_->Write(stamp, d.text, d.data);
    if (options_.alarms) {
      if (auto unit = AlarmEventUnit(d.text)) {
        Json a = Base("alarm");
        a["unit"] = *unit;
        a["text"] = d.text;
        if (!d.data.empty()) a["data"] = HexBytes(d.data);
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
  }
}

void Session::Check() {
  TakeDebug();
  // Index loop: an answer handler may submit new requests.
  for (size_t i = 0; i < tracked_.size(); ++i) {
    Tracked& t = *tracked_[i];
    if (t.done) continue;
    if (!t.request->Busy()) {
      if (t.request->completions > 0) {
        Finish(t, "");
      } else if (HostResultOf(t.request->dcb) == kHostReleased) {
        Finish(t, "released");
      } else {
        Finish(t, "withdrawn");
      }
    } else if (static_cast<int32_t>(clock_.Now() - t.deadline) >= 0) {
      // CancelDCB is the same block handed in again with command 7.
      t.request->dcb.commandCode = kCmdCancel;
      channel_->Submit(*t.request);
      Finish(t, "timeout");
    }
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

void Session::WithdrawAll(const std::string& why) {
  Check();
  for (auto& p : tracked_) {
    Tracked& t = *p;
    if (t.done || !t.request->Busy()) continue;
    t.request->dcb.commandCode = kCmdCancel;
    channel_->Submit(*t.request);
    t.record["error"] = "withdrawn with CancelDCB: " + why;
    Finish(t, "withdrawn");
  }
}

std::vector<Tracked*> Session::Outstanding() const {
  std::vector<Tracked*> out;
  for (const auto& t : tracked_) {
    if (!t->done) out.push_back(t.get());
  }
  return out;
}

void Session::Forget(Tracked* t) {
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
