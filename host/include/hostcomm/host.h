// The host stand-in as host programs and tests use it. libhostcomm.so holds
// one process-wide host: the port library's C functions (hostcomm.h),
// the service callback handed to the driver with command 0, timers over a
// virtual or a real clock, ports, the configuration file and the dBASE reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host_records.h"

namespace hostcomm {

using Bytes = std::vector<uint8_t>;

// ---- Clock and timers ------------------------------------------------------
enum class ClockKind { Virtual, Real };

// Puts the host back into its initial state: virtual clock at 0, no timers,
// no ports, empty configuration, no recorded messages. Tests call it first.
void Reset(ClockKind clock = ClockKind::Virtual);
ClockKind Clock();
// Milliseconds since Reset (virtual or steady clock).
uint32_t Now();
// Virtual clock: moves time forward by ms. Due timers fire in time order, one
// at a time, each seeing the clock at its due time; after each timer and at
// the end the receive poll runs (see SetPoll). Real clock: runs the event loop
// for ms of wall time.
void Advance(uint32_t ms);
// Runs (virtual: advances in steps of stepMs; real: the event loop, asking
// done() after every event and at least every stepMs) until done() or limitMs
// passed; true when done() became true. Advance and RunUntil called from
// inside a timer, receive or poll function are ignored (and logged).
bool RunUntil(const std::function<bool()>& done, uint32_t limitMs, uint32_t stepMs = 10);
// Virtual clock: advances to the due time of the earliest pending timer, so
// that it fires (with whatever else falls due by then); false, and no time
// passes, when no timer is pending or the clock is real.
bool AdvanceToNextTimer();

// Reception poll of a host that drives the driver with command 8: fn runs
// every intervalMs of host time and whenever a port has bytes waiting.
// interval 0 switches the poll off. Receive functions registered with
// PortSetReceiver run at the same steps, never inside a call into the driver.
void SetPoll(uint32_t intervalMs, std::function<void()> fn);

// ---- Save points -----------------------------------------------------------
// What the host holds for a driver that is already running - the clock, the
// timers with their due times and start order, the open ports - taken at one
// moment and put back later, with the configuration. A fuzz harness opens its channel once and
// returns to that moment after every input, so that no input sees what an
// earlier one left behind. Restoring also empties the loop ports in both
// directions and forgets the recorded message boxes, driver errors, pauses
// and debug texts. The dBASE tables and the poll function are not part of it; ports opened since
// are dropped, timers created since forgotten.
class SavePoint {
 public:
  SavePoint();  // taken now
  void Restore() const;

 private:
  std::vector<std::function<void()>> parts_;
};

// ---- Configuration file ----------------------------------------------------
// The longest line of the configuration file, in characters without its line
// end: room for a BIN path of any length a system allows.
constexpr size_t kProfileLineMax = 4096;
// Reads an INI file; a missing file, a line that is not valid and a line
// longer than kProfileLineMax are errors with the reason ("PATH:LINE: why").
// The configuration already read stays when the file is refused.
bool LoadProfile(const std::string& path, std::string* error);
// Sets one key (overrides what a file gave).
void SetProfile(const std::string& section, const std::string& key, const std::string& value);

// ---- Files served from memory ----------------------------------------------
// The dBASE services open a table at path from these bytes, and LoadProfile
// reads a configuration file at path from them; neither looks at the file
// system for it (a backslash and a slash count alike). A fuzz harness hands
// its input over so. Reset forgets them all.
void ServeFromMemory(const std::string& path, Bytes bytes);
void StopServingFromMemory(const std::string& path);

// ---- What the driver showed -----------------------------------------------
struct MessageBoxRecord {
  std::string text;
  std::string caption;
  uint32_t type;
};
const std::vector<MessageBoxRecord>& MessageBoxes();
struct DriverErrorRecord {
  int command;
  int channel;
  int unit;
  int32_t result;
};
const std::vector<DriverErrorRecord>& DriverErrors();
const std::vector<uint32_t>& Sleeps();

// How often the host called into the driver by its own initiative: the
// driver's timer functions and port receive functions, by the channel number
// they were handed. A channel that was closed must see no more of either.
struct DriverCalls {
  uint64_t timers = 0;
  uint64_t receives = 0;
};
DriverCalls CallsInto(int16_t channel);
// Where the host logs (message boxes, driver errors, port events): stderr by
// default; a tool may redirect it, tests may silence it.
void SetLogSink(std::function<void(const std::string&)> sink);

// ---- Ports -----------------------------------------------------------------
// Port names:
//   loop:NAME                 an in-process byte pipe; the far end is Loop(NAME).
//                             "BOARDTYPE" is "LOOP" unless set through LoopEnd.
//   tcp:HOST:PORT             a non-blocking TCP client. PortStart starts the
//                             connection; after a failure or a drop it connects
//                             again by itself, waiting RECONNECT_MS (ms, default
//                             500) first and doubling the wait after each failed
//                             attempt up to RECONNECT_MAX_MS (ms, default 30000).
//                             PortWrite answers 0 while the connection is down.
//                             Settings: "TCP_NODELAY" "1"/"0", "LOCALPORT" (local
//                             port to bind, taking effect at the next connect),
//                             "EXTRA_PORT" (kept, not used), "RECONNECT_MS",
//                             "RECONNECT_MAX_MS", "CONNECT_TIMEOUT_MS" (ms, default
//                             5000). Read-only: "BOARDTYPE" "TCPIP", "CONNECTED"
//                             "1"/"0".
//   serial:DEVICE[:SETTINGS]  a serial line in raw mode; SETTINGS as 9600-8N1,
//                             19200-8E1, 115200-7O2 (default 9600-8N1). "BOARDTYPE"
//                             "SERIAL". "RS485" "1" switches RS-485 direction
//                             control on (TIOCSRS485), "0" off; a device without it
//                             logs the failure and keeps kPortUnsupported.
// Every port: "ERROR" reads the code of the last setting that failed ("0": none).
// PortRead never blocks.
//
// The far end of a "loop:NAME" port, held by a test or an in-process
// simulator. Created on first use, by either side.
class LoopEnd {
 public:
  virtual ~LoopEnd() = default;
  virtual void Inject(const Bytes& bytes) = 0;  // bytes the driver will read
  virtual Bytes PopWritten() = 0;               // bytes the driver wrote since the last call
  // Called with the bytes of every driver write, in place of queuing them for
  // PopWritten (an in-process simulator uses it). Null restores queuing.
  virtual void OnWrite(std::function<void(const Bytes&)> fn) = 0;
  virtual void SetParameter(const std::string& name, const std::string& value) = 0;
  virtual std::string Parameter(const std::string& name) const = 0;
  // Makes PortWrite take only the first n bytes of the next writes (-1: all).
  virtual void LimitWrites(int n) = 0;
  // Makes the next PortRead fail with this error code (0: none).
  virtual void FailNextRead(int16_t code) = 0;
  // Makes every PortStart answer this error code (0: success, the default).
  virtual void FailStart(int16_t code) = 0;
  // True while the driver holds the port open.
  virtual bool Open() const = 0;
};
std::shared_ptr<LoopEnd> Loop(const std::string& name);

// Port error codes that PortOpen, PortStart and PortRead answer.
enum PortError : int16_t {
  kPortOk = 0,
  kPortUnknownKind = 0x101,  // name of no known kind
  kPortBadName = 0x102,      // malformed address or settings
  kPortOpenFailed = 0x103,   // the device or connection could not be opened
  kPortNotOpen = 0x104,      // bad handle
  kPortReadFailed = 0x105,
  kPortConnectFailed = 0x106,  // a connection could not even be started
  kPortUnsupported = 0x107,    // a setting the device does not support
};
std::string PortErrorText(int16_t code);
// Sees the bytes of every port as the driver moves them: written true for
// what a PortWrite took, false for what a PortRead handed over. Null: none.
// Reset clears it. A tool's capture and frame log stand here.
using PortTap = std::function<void(bool written, const uint8_t* bytes, size_t count)>;
void SetPortTap(PortTap tap);
// The port that an open channel's OpenChannel opened; 0: none. The host
// closes it when the channel's CloseChannel completes, and closes the ports
// of an OpenChannel that fails.
int16_t ChannelPort(int16_t channel);
// Closes a port that a host program opened itself with PortOpen (a probe of
// the line before a channel opens on it); a channel's port stays open.
void ClosePort(int16_t handle);
// What a port's line is doing, in words for messages: "open", "connected",
// "not connected (connection lost: closed by the peer), next attempt in
// 400 ms"; "no such port" for a handle that is not open.
std::string PortState(int16_t handle);
// Makes PortLibraryOpen answer 0 (not ready), as on a host without ports.
void RefusePortLibrary(bool refuse);

// ---- The driver --------------------------------------------------------------
// The service callback for command 0.
HostService ServiceFunction();

// A driver library loaded with dlopen (LoadLibrary on Windows), attached,
// given the service callback (command 0) and asked for its information
// (command 16). Unloading detaches it and forgets the timers and receive
// functions that point into it. Info() is null when the driver handed out no
// information block.
class DriverLibrary {
 public:
  static std::unique_ptr<DriverLibrary> Load(const std::string& path, std::string* error);
  ~DriverLibrary();
  void Call(DCB* request) const;
  const DriverInfo* Info() const { return info_; }

 private:
  DriverLibrary() = default;
  void* handle_ = nullptr;
  void (*driver_)(DCB*) = nullptr;
  void (*detach_)() = nullptr;
  const DriverInfo* info_ = nullptr;
};
// Path of the driver library for the running program: beside it, in
// ../lib/i386-linux-gnu/korvane (installed), or in the build tree's driver folder.
std::string DefaultDriverPath();

// The directory of the running program.
std::string ProgramDirectory();
// Where a file that comes with the programs (the sample korvane.dbf, the
// simulator's sim.json) may lie, relative to the running program: beside it,
// in ../share/korvane/examples (installed), then in the build tree's
// examples folder; in the order they are tried.
std::vector<std::string> SampleFileCandidates(const std::string& name);
// The first of those that is a file, as an absolute path; "" when none is.
std::string FindSampleFile(const std::string& name);

// A request block with its data area; counts its completions.
struct Request {
  explicit Request(int8_t command, int16_t channel = 0, uint16_t dataSize = 64);
  ~Request();
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;
  DCB dcb{};
  Bytes data;
  int completions = 0;
  bool Busy() const { return dcb.busy != 0; }
  static void Completed(DCB* dcb);  // the onComplete installed by the constructor
};

// Told of each completion of a request block, after its count went up, so
// that a program need not look at every block it waits on to find the ones
// that are done; null: nobody is told.
void SetCompletionNotice(std::function<void(Request&)> notice);

// An open channel: its block, unit table and the requests that set it up.
class Channel {
 public:
  // OpenChannel with the port name and unit count; result is the request's.
  // The channel block has DriverInfo::channelBlockSize bytes.
  Channel(const DriverLibrary& driver, const std::string& port, int16_t units = 16);
  ~Channel();  // CloseChannel when open (which closes its port)
  int32_t openResult() const { return openResult_; }
  // Why the host did not hand the open to the driver (a port name longer
  // than the open record holds); empty when it did. openResult() is then -1.
  const std::string& openError() const { return openError_; }
  int16_t slot() const { return slot_; }
  // The port the channel's open opened (0: none, or closed).
  int16_t PortHandle() const { return slot_ >= 0 ? ChannelPort(slot_) : 0; }
  int32_t Start();  // InitChannel
  void Close();
  // InitUnit with the address text (kept inside the request's data area);
  // returns the request (still busy until the cache answers it).
  std::unique_ptr<Request> InitUnit(const std::string& address);
  std::unique_ptr<Request> Read(int16_t unit, uint8_t index, uint8_t group, uint8_t subIndex,
                                uint8_t valueType, uint8_t flags = 0, uint16_t dataSize = 4);
  std::unique_ptr<Request> Write(int16_t unit, uint8_t index, uint8_t group, uint8_t subIndex,
                                 uint8_t valueType, const Bytes& value, int16_t bitCount,
                                 uint8_t flags = 0);
  std::unique_ptr<Request> Make(int8_t command, uint16_t dataSize = 64);  // channel filled in
  void Submit(Request& r) const;                                          // hands it to Driver
  StatisticsRecord Statistics(bool reset = false);
  void Poll();  // command 8
  UnitRecord* Units() { return units_.data(); }
  // The channel block the driver keeps its state in (null when the driver
  // declared none): a developer's or a test's view of what the host itself
  // never reads.
  const uint8_t* Block() const { return block_.empty() ? nullptr : block_.data(); }
  struct DebugText {
    std::string text;
    Bytes data;
  };
  // Command 15 with the channel's trace mode and the host's debug function.
  // The function is told no channel, so TakeDebug hands out the texts of all
  // channels, in the order they came.
  void SetDebug(uint8_t mode);
  void StopDebug();  // command 15 with no function
  std::vector<DebugText> TakeDebug();

 private:
  const DriverLibrary& driver_;
  std::vector<uint8_t> block_;
  std::vector<UnitRecord> units_;
  int16_t slot_ = -1;
  int32_t openResult_ = -1;
  std::string openError_;
};

}  // namespace hostcomm
