// The stage in front of the frame cutting for captures of a TCP link: the
// packets of a capture (Ethernet, Linux loopback or cooked, raw IP) taken
// apart down to TCP, and the payload of each direction of each connection put
// back in sequence order. Segments that come out of order wait for the gap
// before them; retransmitted bytes are taken once. The frames are cut from the
// streams afterwards, as from any byte stream.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "korvane_decode/describe.h"
#include "korvane_decode/frame.h"
#include "korvane_decode/pcap.h"

namespace korvane_decode {

// How a capture's packets begin, by the pcap link type.
enum class LinkLayer { Ethernet, Loopback, LinuxCooked, LinuxCooked2, RawIp };
// The link layer of a pcap LINKTYPE_ number; nothing for one not read here.
std::optional<LinkLayer> LinkLayerOf(uint32_t linkType);

// Bytes of one direction of one connection, in stream order.
struct StreamPiece {
  size_t connection = 0;  // 0, 1, ... in the order the connections were seen
  Direction direction = Direction::Out;
  WallTime at;  // when the packet came that made them available
  Bytes bytes;
};

class TcpStreams {
 public:
  // serverPort: the port of the units' side (the simulator, the gateway);
  // without one, the side that took the first SYN, else the lower port.
  explicit TcpStreams(std::optional<uint16_t> serverPort) : serverPort_(serverPort) {}
  // The stream bytes that this packet makes available; nothing for a packet
  // that is no TCP (or not of the server port).
  std::vector<StreamPiece> Add(LinkLayer layer, WallTime at, std::span<const uint8_t> packet);
  // What still waits behind a gap (bytes never captured), at the end.
  std::vector<StreamPiece> Finish(WallTime at);
  // Number of TCP segments taken, and of those with bytes seen before.
  size_t segments() const { return segments_; }
  size_t retransmitted() const { return retransmitted_; }

 private:
  struct Endpoint {
    std::string address;  // the IP address's bytes
    uint16_t port = 0;
    bool operator<(const Endpoint& o) const {
      return address != o.address ? address < o.address : port < o.port;
    }
  };
  struct Half {
    std::optional<uint32_t> next;  // the sequence number of the next byte due
    std::map<uint32_t, Bytes> waiting;
    size_t waitingBytes = 0;
  };
  struct Connection {
    size_t id = 0;
    Endpoint server;
    Half halves[2];  // by Direction: out from the client (the driver)
  };
  struct Segment {
    Endpoint source;
    Endpoint destination;
    uint32_t sequence = 0;
    bool syn = false;
    bool ack = false;
    std::span<const uint8_t> payload;
  };
  static std::optional<Segment> Parse(LinkLayer layer, std::span<const uint8_t> packet);
  Connection* Find(const Segment& s);
  void Take(Connection& c, Direction d, const Segment& s, WallTime at,
            std::vector<StreamPiece>& out);
  void Drain(Connection& c, Direction d, WallTime at, bool skipGaps, std::vector<StreamPiece>& out);

  std::optional<uint16_t> serverPort_;
  std::map<std::pair<Endpoint, Endpoint>, Connection> connections_;  // by (lower, higher) end
  size_t segments_ = 0;
  size_t retransmitted_ = 0;
};

}  // namespace korvane_decode
