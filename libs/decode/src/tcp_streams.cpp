#include "korvane_decode/tcp_streams.h"

namespace korvane_decode {
namespace {

constexpr uint16_t kEtherIpv4 = 0x0800;
constexpr uint16_t kEtherIpv6 = 0x86DD;
constexpr uint16_t kEtherVlan = 0x8100;
constexpr uint8_t kProtocolTcp = 6;
constexpr uint8_t kTcpSyn = 0x02;
constexpr uint8_t kTcpAck = 0x10;
// Bytes held behind a gap before the gap is given up as never captured.
constexpr size_t kMostWaiting = 1 << 20;

uint16_t Be16(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
}
uint32_t Be32(std::span<const uint8_t> b, size_t at) {
  return uint32_t{Be16(b, at)} << 16 | Be16(b, at + 2);
}

struct IpPacket {
  uint16_t etherType = 0;  // what kind of IP (the Ethernet type's numbers)
  std::span<const uint8_t> bytes;
};

std::optional<IpPacket> ByVersion(std::span<const uint8_t> p) {
  if (p.empty()) return std::nullopt;
  const int version = p[0] >> 4;
  if (version == 4) return IpPacket{kEtherIpv4, p};
  if (version == 6) return IpPacket{kEtherIpv6, p};
  return std::nullopt;
}

// The IP packet inside a link-layer packet.
std::optional<IpPacket> LinkPayload(LinkLayer layer, std::span<const uint8_t> p) {
  size_t at = 0;
  uint16_t type = 0;
  switch (layer) {
    case LinkLayer::Ethernet:
      if (p.size() < 14) return std::nullopt;
      type = Be16(p, 12);
      at = 14;
      if (type == kEtherVlan) {
        if (p.size() < 18) return std::nullopt;
        type = Be16(p, 16);
        at = 18;
      }
      break;
    case LinkLayer::LinuxCooked:
      if (p.size() < 16) return std::nullopt;
      type = Be16(p, 14);
      at = 16;
      break;
    case LinkLayer::LinuxCooked2:
      if (p.size() < 20) return std::nullopt;
      type = Be16(p, 0);
      at = 20;
      break;
    case LinkLayer::Loopback:
      // A 4-byte address family in the writer's byte order: the IP version
      // says the same.
      if (p.size() < 4) return std::nullopt;
      return ByVersion(p.subspan(4));
    case LinkLayer::RawIp:
      return ByVersion(p);
  }
  if (type != kEtherIpv4 && type != kEtherIpv6) return std::nullopt;
  return IpPacket{type, p.subspan(at)};
}

struct TcpPart {
  std::string source;
  std::string destination;
  std::span<const uint8_t> tcp;
};

// The addresses and the TCP segment of an IP packet; nothing for another
// protocol, a fragment, or a header that does not fit.
std::optional<TcpPart> IpPayload(const IpPacket& ip) {
  const std::span<const uint8_t> p = ip.bytes;
  TcpPart t;
  if (ip.etherType == kEtherIpv4) {
    if (p.size() < 20 || p[0] >> 4 != 4) return std::nullopt;
    const size_t header = static_cast<size_t>(p[0] & 0x0F) * 4;
    const size_t total = Be16(p, 2);
    const bool fragment = (Be16(p, 6) & 0x3FFF) != 0;
    if (header < 20 || total < header || total > p.size() || fragment || p[9] != kProtocolTcp) {
      return std::nullopt;
    }
    t.source.assign(p.begin() + 12, p.begin() + 16);
    t.destination.assign(p.begin() + 16, p.begin() + 20);
    // The total length leaves out the padding of short Ethernet frames.
    t.tcp = p.subspan(header, total - header);
    return t;
  }
  if (p.size() < 40 || p[0] >> 4 != 6 || p[6] != kProtocolTcp) return std::nullopt;
  const size_t payload = Be16(p, 4);
  if (payload > p.size() - 40) return std::nullopt;
  t.source.assign(p.begin() + 8, p.begin() + 24);
  t.destination.assign(p.begin() + 24, p.begin() + 40);
  t.tcp = p.subspan(40, payload);
  return t;
}

}  // namespace

std::optional<LinkLayer> LinkLayerOf(uint32_t linkType) {
  switch (linkType) {
    case 0:    // NULL, BSD loopback
    case 108:  // LOOP, OpenBSD loopback
      return LinkLayer::Loopback;
    case 1:
      return LinkLayer::Ethernet;
    case 101:  // RAW
    case 228:  // IPV4
    case 229:  // IPV6
      return LinkLayer::RawIp;
    case 113:
      return LinkLayer::LinuxCooked;
    case 276:
      return LinkLayer::LinuxCooked2;
    default:
      return std::nullopt;
  }
}

std::optional<TcpStreams::Segment> TcpStreams::Parse(LinkLayer layer,
                                                     std::span<const uint8_t> packet) {
  const auto ip = LinkPayload(layer, packet);
  if (!ip) return std::nullopt;
  const auto part = IpPayload(*ip);
  if (!part || part->tcp.size() < 20) return std::nullopt;
  const std::span<const uint8_t> tcp = part->tcp;
  const size_t header = static_cast<size_t>(tcp[12] >> 4) * 4;
  if (header < 20 || header > tcp.size()) return std::nullopt;
  Segment s;
  s.source = {part->source, Be16(tcp, 0)};
  s.destination = {part->destination, Be16(tcp, 2)};
  s.sequence = Be32(tcp, 4);
  s.syn = (tcp[13] & kTcpSyn) != 0;
  s.ack = (tcp[13] & kTcpAck) != 0;
  s.payload = tcp.subspan(header);
  return s;
}

TcpStreams::Connection* TcpStreams::Find(const Segment& s) {
  if (serverPort_ && s.source.port != *serverPort_ && s.destination.port != *serverPort_) {
    return nullptr;
  }
  const bool sourceLower = s.source < s.destination;
  const auto key = sourceLower ? std::make_pair(s.source, s.destination)
                               : std::make_pair(s.destination, s.source);
  auto it = connections_.find(key);
  if (it != connections_.end()) return &it->second;
  Connection c;
  c.id = connections_.size();
  if (serverPort_) {
    c.server = s.source.port == *serverPort_ ? s.source : s.destination;
  } else if (s.syn) {
    c.server = s.ack ? s.source : s.destination;  // the SYN goes to the server
  } else {
    c.server = s.source.port < s.destination.port ? s.source : s.destination;
  }
  return &connections_.emplace(key, std::move(c)).first->second;
}

std::vector<StreamPiece> TcpStreams::Add(LinkLayer layer, WallTime at,
                                         std::span<const uint8_t> packet) {
  std::vector<StreamPiece> out;
  const auto s = Parse(layer, packet);
  if (!s) return out;
  Connection* c = Find(*s);
  if (!c) return out;
  ++segments_;
  const Direction d =
      s->destination.port == c->server.port && s->destination.address == c->server.address
          ? Direction::Out
          : Direction::In;
  Half& half = c->halves[static_cast<int>(d)];
  // The SYN takes one sequence number; the data begins after it.
  if (s->syn) half.next = s->sequence + 1;
  if (!s->payload.empty()) Take(*c, d, *s, at, out);
  return out;
}

void TcpStreams::Take(Connection& c, Direction d, const Segment& s, WallTime at,
                      std::vector<StreamPiece>& out) {
  Half& half = c.halves[static_cast<int>(d)];
  const uint32_t first = s.syn ? s.sequence + 1 : s.sequence;
  // Without the handshake in the capture the first segment starts the stream.
  if (!half.next) half.next = first;
  // Distances in sequence space, which wraps at 2^32.
  const int32_t ahead = static_cast<int32_t>(first - *half.next);
  if (ahead <= 0 && static_cast<size_t>(-static_cast<int64_t>(ahead)) >= s.payload.size()) {
    ++retransmitted_;
    return;
  }
  Bytes& slot = half.waiting[first];
  if (s.payload.size() > slot.size()) {
    half.waitingBytes += s.payload.size() - slot.size();
    slot.assign(s.payload.begin(), s.payload.end());
  }
  Drain(c, d, at, half.waitingBytes > kMostWaiting, out);
}

void TcpStreams::Drain(Connection& c, Direction d, WallTime at, bool skipGaps,
                       std::vector<StreamPiece>& out) {
  Half& half = c.halves[static_cast<int>(d)];
  StreamPiece piece{c.id, d, at, {}};
  while (!half.waiting.empty()) {
    // The segment nearest the next byte due (sequence numbers wrap).
    auto best = half.waiting.begin();
    int64_t bestAhead = INT64_MAX;
    for (auto it = half.waiting.begin(); it != half.waiting.end(); ++it) {
      const int64_t a = static_cast<int32_t>(it->first - *half.next);
      if (a < bestAhead) {
        bestAhead = a;
        best = it;
      }
    }
    if (bestAhead > 0 && !skipGaps) break;
    const uint32_t start = best->first;
    const Bytes bytes = std::move(best->second);
    half.waitingBytes -= bytes.size();
    half.waiting.erase(best);
    const size_t skip = bestAhead < 0 ? static_cast<size_t>(-bestAhead) : 0;
    if (skip >= bytes.size()) {
      ++retransmitted_;
      continue;
    }
    if (skip > 0) ++retransmitted_;
    piece.bytes.insert(piece.bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(skip),
                       bytes.end());
    *half.next = start + static_cast<uint32_t>(bytes.size());
  }
  if (!piece.bytes.empty()) out.push_back(std::move(piece));
}

std::vector<StreamPiece> TcpStreams::Finish(WallTime at) {
  std::vector<StreamPiece> out;
  for (auto& [key, c] : connections_) {
    for (Direction d : {Direction::Out, Direction::In}) Drain(c, d, at, true, out);
  }
  return out;
}

}  // namespace korvane_decode
