// A session set up: configuration, database, driver library and the taps on
// the port; the signals that end a run.
#include "session/session.h"

#ifdef _WIN32
#include "hostcomm/win32_headers.h"
#else
#include <limits.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "cli/exit_codes.h"
#include "hostcomm.h"
#include "korvane_input_file/input_file.h"
#include "output/result_codes.h"
#include "output/trace_sink.h"
#include "session/bus_tap.h"
#include "session/dcb_fields.h"
#include "session/sim_link.h"

namespace poll {
namespace {

volatile std::sig_atomic_t gInterrupted = 0;

void OnSignal(int) { gInterrupted = 1; }

namespace fs = std::filesystem;

bool IsFile(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::string Absolute(const std::string& path) {
  std::error_code ec;
  const fs::path full = fs::canonical(path, ec);
  return ec ? path : full.string();
}

std::string DirectoryOf(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  return parent.empty() ? "." : parent.string();
}

std::string BaseName(const std::string& path) { return fs::path(path).filename().string(); }

// A directory of our own in which the database shows as korvane.dbf: a
// link to it where links are free to make, a copy on Windows, where making
// one needs a privilege. Empty, with the reason, when it cannot be made.
std::string DatabaseAlias(const std::string& database, std::string* error) {
#ifdef _WIN32
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  for (unsigned attempt = 0; !ec && attempt < 100; ++attempt) {
    const fs::path dir = base / ("korvane-poll-" + std::to_string(GetCurrentProcessId()) + "-" +
                                 std::to_string(attempt));
    if (!fs::create_directory(dir, ec)) continue;
    if (fs::copy_file(database, dir / "korvane.dbf", ec)) return dir.string();
    fs::remove_all(dir);
    break;
  }
  *error = ec ? ec.message() : "no temporary directory free";
  return "";
#else
  char pattern[] = "/tmp/korvane-poll-XXXXXX";
  if (::mkdtemp(pattern) == nullptr ||
      ::symlink(database.c_str(), (std::string(pattern) + "/korvane.dbf").c_str()) != 0) {
    *error = std::strerror(errno);
    return "";
  }
  return pattern;
#endif
}

}  // namespace

void InstallSignalHandlers() {
#ifdef _WIN32
  // Ctrl-C and Ctrl-Break reach the C runtime as SIGINT.
  std::signal(SIGINT, OnSignal);
  std::signal(SIGBREAK, OnSignal);
  std::signal(SIGTERM, OnSignal);
#else
  // Without SA_RESTART, so that a wait for a script's next line ends too.
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
#endif
}

bool Interrupted() { return gInterrupted != 0; }
void ClearInterrupt() { gInterrupted = 0; }

Session::Session(const Options& options, Output& output, std::ostream& err)
    : options_(options), output_(output), err_(err) {
  hostcomm::SetCompletionNotice([this](hostcomm::Request& r) { noticed_.push_back(&r); });
}

Session::~Session() {
  // Nothing may leave a destructor: when the withdrawals cannot be recorded
  // (no memory), the channel is still closed before the driver goes.
  try {
    if (channel_) Close();
  } catch (...) {
    if (channel_) channel_->Close();
    channel_.reset();
  }
  hostcomm::SetPoll(0, nullptr);
  hostcomm::SetPortTap(nullptr);
  hostcomm::SetCompletionNotice(nullptr);
  if (tap_) tap_->Finish(clock_.Utc(), clock_.Now());
  driver_.reset();
  hostcomm::SetLogSink(nullptr);
  if (!linkDir_.empty()) {
    std::error_code ignored;
    fs::remove(fs::path(linkDir_) / "korvane.dbf", ignored);
    fs::remove(linkDir_, ignored);
  }
}

void Session::OnMessage(std::function<void(const std::string&)> fn) { onMessage_ = std::move(fn); }

bool Session::OnTrace(std::function<void(const std::string&)> fn) {
  return trace_ && trace_->Divert(std::move(fn));
}

bool Session::FindDatabase(std::string* path, std::string* error) {
  if (!options_.database.empty()) {
    const std::string problem =
        korvane_input::InputFileProblem(options_.database, korvane_input::kDatabaseLimit);
    if (!problem.empty()) {
      std::error_code ec;
      *error = "unit-type database " +
               (fs::exists(options_.database, ec) ? problem : options_.database + ": no such file");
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
  // The working directory first, then the sample database of the
  // installation or the build tree, relative to the program.
  std::vector<std::string> candidates = {"korvane.dbf"};
  for (auto& c : hostcomm::SampleFileCandidates("korvane.dbf")) candidates.push_back(std::move(c));
  for (const std::string& candidate : candidates) {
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

int Session::StartClock() {
  std::string error;
  auto parsed = ParsePortAddress(options_.port.empty() ? "sim" : options_.port, &error);
  if (!parsed) {
    err_ << options_.tool << ": " << error << "\n";
    return kExitUsage;
  }
  if (options_.speed == 0 && parsed->kind != PortKind::Sim) {
    err_ << options_.tool
         << ": --speed 0 needs the in-process simulator (--port sim): a controller "
            "on a real port lives in wall-clock time\n";
    return kExitUsage;
  }
  // A real port at wall-clock speed runs on the host's event loop; the
  // simulator and any other speed run on the virtual clock.
  const bool real = parsed->kind != PortKind::Sim && options_.speed == 1;
  clock_.Start(real ? hostcomm::ClockKind::Real : hostcomm::ClockKind::Virtual, options_.speed);
  return kExitOk;
}

void Session::CatchHostMessages() {
  hostcomm::SetLogSink([this](const std::string& line) {
    messages_.push_back(line);
    // Every failed request is noted by the port library too; its answer
    // already says so.
    if (line.rfind("driver error", 0) == 0) return;
    if (onMessage_) {
      onMessage_(line);
    } else if (!options_.quiet) {
      err_ << options_.tool << ": host: " << line << "\n";
      err_.flush();
    }
  });
}

int Session::LoadConfiguration() {
  std::string error;
  if (!options_.config.empty() && !hostcomm::LoadProfile(options_.config, &error)) {
    err_ << options_.tool << ": configuration file " << options_.config << ": " << error << "\n";
    return kExitSetup;
  }
  for (const auto& [key, value] : options_.settings) hostcomm::SetProfile("KORVANE", key, value);
  if (options_.log) hostcomm::SetProfile("KORVANE", "TraceToLogFile", "1");
  if (options_.alarms) hostcomm::SetProfile("KORVANE", "ShowAlarmEvents", "1");
  return kExitOk;
}

int Session::LoadDatabase() {
  std::string error;
  std::string database;
  if (!FindDatabase(&database, &error)) {
    err_ << options_.tool << ": " << error << "\n";
    return kExitSetup;
  }
  types_ = UnitTypes::Load(database, &error, true);
  if (!types_) {
    err_ << options_.tool << ": " << error << "\n";
    return kExitSetup;
  }
  // The driver opens korvane.dbf in [HOST] BIN: a database of another name
  // is shown to it under that name through a link in a directory of our own.
  database = Absolute(database);
  databasePath_ = database;
  databaseDir_ = DirectoryOf(database);
  if (BaseName(database) != "korvane.dbf") {
    std::string reason;
    linkDir_ = DatabaseAlias(database, &reason);
    if (linkDir_.empty()) {
      err_ << options_.tool << ": cannot link " << database << " as korvane.dbf: " << reason
           << "\n";
      return kExitSetup;
    }
    databaseDir_ = linkDir_;
  }
  hostcomm::SetProfile("HOST", "BIN", databaseDir_);
  return kExitOk;
}

int Session::LoadDriver() {
  std::string error;
  std::string driverPath = options_.driver;
  if (driverPath.empty()) {
    driverPath = hostcomm::DefaultDriverPath();
  }
  driver_ = hostcomm::DriverLibrary::Load(driverPath, &error);
  if (!driver_) {
    err_ << options_.tool << ": " << error << "\n";
    return kExitSetup;
  }
  if (driver_->Info() == nullptr) {
    err_ << options_.tool << ": driver " << driverPath << " handed out no driver information\n";
    return kExitSetup;
  }
  return kExitOk;
}

int Session::OpenTaps() {
  std::string error;
  decodeTable_ = korvane_decode::ParameterTable::Load(databasePath_, &error);
  const korvane_decode::ParameterTable* table = decodeTable_ ? &*decodeTable_ : nullptr;
  tap_ = std::make_unique<BusTap>(table);
  if (!options_.pcap.empty() && !tap_->OpenCapture(options_.pcap, &error)) {
    err_ << options_.tool << ": " << error << "\n";
    return kExitSetup;
  }
  // Every byte on the port, whichever kind: the capture, and the records of
  // replies for hex points.
  hostcomm::SetPortTap([this](bool written, const uint8_t* bytes, size_t count) {
    tap_->Add(written, {bytes, count}, clock_.Utc(), clock_.Now());
  });

  if (options_.traceMode || options_.alarms) {
    trace_ = TraceSink::Open(options_.traceFile, options_.format, err_, &error, table);
    if (!trace_) {
      err_ << options_.tool << ": " << error << "\n";
      return kExitSetup;
    }
  }
  return kExitOk;
}

int Session::Setup() {
  int exit = StartClock();
  if (exit == kExitOk) {
    CatchHostMessages();
    exit = LoadConfiguration();
  }
  if (exit == kExitOk) exit = LoadDatabase();
  if (exit == kExitOk) exit = LoadDriver();
  if (exit == kExitOk) exit = OpenTaps();
  return exit;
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

}  // namespace poll
