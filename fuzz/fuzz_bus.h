// The host side of the fuzz targets. The driver is loaded and one channel is
// opened on a "loop:" port once per process (Fixture); after every input the
// driver and the host are put back to the moment after that open, so that
// an input replayed alone does exactly what it did inside a campaign.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hostcomm/host.h"

namespace fuzz {

using Bytes = std::vector<uint8_t>;

// One element of the channel's cache as the driver holds it.
struct CachedElement {
  uint8_t network, node, index, group, subIndex, flags, length;
  uint16_t status;  // bit 0 request wanted, 1 value valid, 2 request failed
  uint16_t writes;  // pending writes
  Bytes value;      // length bytes
};

// The process's driver and channel. The unit-type database is the harness's
// own small table (indices 0x0C, 0x20, 0x37 and 0x80); the settings come from
// a configuration file (ShowAlarmEvents=1, MaxScanListElements=4), which a
// target may replace until the next Restore.
class Fixture {
 public:
  static Fixture& Get();  // aborts when the driver or the channel cannot be set up

  hostcomm::DriverLibrary& driver() { return *driver_; }
  int16_t slot() const { return slot_; }
  hostcomm::LoopEnd& loop() { return *loop_; }
  const std::string& loopPort() const { return port_; }
  const std::string& databaseDirectory() const { return directory_; }
  UnitRecord* units() { return units_.data(); }
  int16_t unitCount() const { return static_cast<int16_t>(units_.size()); }

  // CloseChannel of the channel; OpenChannel on the same block and unit
  // table with this port name (the database is loaded again). The open's
  // result; the channel counts as closed when it is not 0.
  void Close();
  int32_t Open(const std::string& port);
  bool open() const { return open_; }
  int32_t Start();  // InitChannel

  // What the driver wrote to the port since the last call.
  Bytes TakeWritten();

  // A digest of what the last input made the driver do: every byte it wrote
  // to the port, its statistics counters, the unit table and the host's
  // clock at the end. An input gives the same digest alone and after any
  // other inputs (replay --isolation checks it), so that what a campaign
  // finds reproduces when the input is replayed alone.
  uint64_t TakeDigest() { return std::exchange(lastDigest_, 0); }

  // The elements of the channel's cache, in list order (none when it is
  // closed).
  std::vector<CachedElement> Elements();

  // The n-th allocation of the driver from now fails (0: none).
  void FailAllocation(unsigned long n) { failAllocation_(n); }

  // Back to the moment after the first open: the cache is freed, the
  // channel's block, the unit table, the loaded tables and the host's
  // timers, clock, ports and configuration are as they were. Requests the
  // driver still held are forgotten; their blocks may be freed after this.
  void Restore();

 private:
  Fixture();
  std::unique_ptr<hostcomm::DriverLibrary> driver_;
  std::shared_ptr<hostcomm::LoopEnd> loop_;
  std::string port_;
  std::string directory_;
  std::vector<uint8_t> block_;
  std::vector<UnitRecord> units_;
  std::vector<UnitRecord> savedUnits_;
  std::unique_ptr<hostcomm::SavePoint> host_;
  int16_t slot_ = -1;
  bool open_ = false;
  uint64_t digest_ = 0;
  uint64_t lastDigest_ = 0;
  void Mix(const void* bytes, size_t length);
  void (*restore_)() = nullptr;
  void (*failAllocation_)(unsigned long) = nullptr;
  int (*elements_)(int16_t, void (*)(const void*, void*), void*) = nullptr;
};

// One input against the fixture's channel: two units taken into use (3:5 and
// 3:6g) and a few points asked for, so that the scheduler has requests on
// the bus that replies can answer. Destroying it restores the fixture.
class Bus {
 public:
  Bus();
  ~Bus();
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  // Bytes the driver will read, then command 8.
  void Receive(const uint8_t* bytes, size_t length);
  // Host time passes: the channel's timers run.
  void Advance(uint32_t ms);
  // The last data packet the driver wrote, undoubled and without markers
  // (type at [0]); empty before the first one.
  const Bytes& LastRequest();

 private:
  Fixture& fixture_;
  std::vector<std::unique_ptr<hostcomm::Request>> requests_;
  Bytes lastRequest_;
};

// The digest of the input that used the fixture last, taken: 0 when no input
// used it since the last call.
uint64_t TakeInputDigest();

// Requests of a fixture channel, counted by their completions.
std::unique_ptr<hostcomm::Request> MakeRequest(int8_t command, uint16_t dataSize);
std::unique_ptr<hostcomm::Request> InitUnit(const std::string& address);
std::unique_ptr<hostcomm::Request> Read(int16_t unit, uint8_t index, uint8_t group,
                                        uint8_t subIndex, uint8_t valueType, uint8_t flags,
                                        uint16_t dataSize);
std::unique_ptr<hostcomm::Request> Write(int16_t unit, uint8_t index, uint8_t group,
                                         uint8_t subIndex, uint8_t valueType, const Bytes& value,
                                         int16_t bitCount, uint8_t flags);
void Submit(hostcomm::Request& r);
void Poll();  // command 8
// Frees the requests of an input once the fixture was restored: the driver
// holds none of them any more, so they count as given back, not as busy
// blocks freed under the driver.
void Release(std::vector<std::unique_ptr<hostcomm::Request>>* requests);

// A frame as it travels: 0x10 0x1F, the body with every 0x10 doubled, the
// XOR checksum of the body (doubled when 0x10), 0x10 0x17.
Bytes Frame(const Bytes& body);
// The data packets in what the driver wrote, undoubled, markers and
// checksum removed (type at [0]); link acknowledgements are left out.
std::vector<Bytes> DataPackets(const Bytes& stream);

}  // namespace fuzz
