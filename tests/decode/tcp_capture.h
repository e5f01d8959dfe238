// Captures of a TCP link written by the tests: the bytes of each direction
// as segments with real Ethernet, IPv4 and TCP headers (checksums included),
// after a handshake, in the order given; and a relay that records a real
// session between korvane-poll and korvane-sim on loopback.
#pragma once

#include <korvane_decode/pcap.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tcptest {

using korvane_decode::Bytes;
using korvane_decode::Direction;

struct Segment {
  Direction direction = Direction::Out;  // out: from the driver (the client)
  size_t offset = 0;                     // of its first byte in its direction's stream
  Bytes payload;
  uint32_t micros = 0;  // since the capture's start
};

struct Link {
  uint16_t clientPort = 40001;
  uint16_t serverPort = 20700;
  bool handshake = true;
  uint32_t linkType = 1;  // 1 Ethernet, 113 Linux cooked, 0 loopback, 101 raw IP
};

// The capture file (classic pcap, microseconds) of these segments.
Bytes TcpCapture(const std::vector<Segment>& segments, const Link& link = {});

// A direction's stream cut into segments of at most `most` bytes, each
// following the one before.
std::vector<Segment> Split(Direction direction, const Bytes& stream, size_t most,
                           uint32_t micros = 0);

// Listens on a free loopback port and passes one connection on to a server,
// recording what goes each way in the pieces that the sockets give.
class Relay {
 public:
  explicit Relay(uint16_t serverPort);
  ~Relay();
  uint16_t port() const { return port_; }
  // Waits for both sides to close, then the pieces in the order they came.
  std::vector<Segment> Finish();

 private:
  void Run();
  uint16_t serverPort_;
  uint16_t port_ = 0;
  int listener_ = -1;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Segment> segments_;
  size_t offsets_[2] = {0, 0};
};

}  // namespace tcptest
