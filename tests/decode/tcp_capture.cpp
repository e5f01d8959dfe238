#include "tcp_capture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace tcptest {
namespace {

void Put16(Bytes& b, uint16_t v) {  // little-endian, for the pcap headers
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  Put16(b, static_cast<uint16_t>(v));
  Put16(b, static_cast<uint16_t>(v >> 16));
}
void Be16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
void Be32(Bytes& b, uint32_t v) {
  Be16(b, static_cast<uint16_t>(v >> 16));
  Be16(b, static_cast<uint16_t>(v));
}

uint16_t Checksum(const Bytes& b, uint32_t sum = 0) {
  for (size_t i = 0; i < b.size(); i += 2) {
    sum += static_cast<uint32_t>(b[i] << 8 | (i + 1 < b.size() ? b[i + 1] : 0));
  }
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

constexpr uint32_t kClientIp = 0x7F000001;  // 127.0.0.1 both ways
constexpr uint32_t kServerIp = 0x7F000001;
constexpr uint32_t kIsn[2] = {1000, 0xFFFFFF00};  // the server's wraps

Bytes Packet(const Link& link, Direction d, uint8_t flags, uint32_t seq, uint32_t ack,
             const Bytes& payload) {
  const bool out = d == Direction::Out;
  Bytes tcp;
  Be16(tcp, out ? link.clientPort : link.serverPort);
  Be16(tcp, out ? link.serverPort : link.clientPort);
  Be32(tcp, seq);
  Be32(tcp, ack);
  tcp.push_back(5 << 4);
  tcp.push_back(flags);
  Be16(tcp, 65535);
  Be16(tcp, 0);  // checksum, below
  Be16(tcp, 0);
  tcp.insert(tcp.end(), payload.begin(), payload.end());
  Bytes pseudo;
  Be32(pseudo, out ? kClientIp : kServerIp);
  Be32(pseudo, out ? kServerIp : kClientIp);
  Be16(pseudo, 6);
  Be16(pseudo, static_cast<uint16_t>(tcp.size()));
  pseudo.insert(pseudo.end(), tcp.begin(), tcp.end());
  const uint16_t sum = Checksum(pseudo);
  tcp[16] = static_cast<uint8_t>(sum >> 8);
  tcp[17] = static_cast<uint8_t>(sum);
  Bytes ip;
  ip.push_back(0x45);
  ip.push_back(0);
  Be16(ip, static_cast<uint16_t>(20 + tcp.size()));
  Be32(ip, 0x00004000);  // id 0, don't fragment
  ip.push_back(64);
  ip.push_back(6);
  Be16(ip, 0);
  Be32(ip, out ? kClientIp : kServerIp);
  Be32(ip, out ? kServerIp : kClientIp);
  const uint16_t ipSum = Checksum(ip);
  ip[10] = static_cast<uint8_t>(ipSum >> 8);
  ip[11] = static_cast<uint8_t>(ipSum);
  ip.insert(ip.end(), tcp.begin(), tcp.end());
  Bytes frame;
  if (link.linkType == 1) {
    frame = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x08, 0x00};
  } else if (link.linkType == 113) {
    frame = {0,   out ? uint8_t{4} : uint8_t{0}, 0x03, 0x04, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0x08,
             0x00};
  } else if (link.linkType == 0) {
    frame = {2, 0, 0, 0};  // AF_INET in little-endian
  }                        // 101, raw IP: the IP header first
  frame.insert(frame.end(), ip.begin(), ip.end());
  return frame;
}

void Record(Bytes& file, uint32_t micros, const Bytes& packet) {
  const uint32_t start = 1714564800;
  Put32(file, start + micros / 1000000);
  Put32(file, micros % 1000000);
  Put32(file, static_cast<uint32_t>(packet.size()));
  Put32(file, static_cast<uint32_t>(packet.size()));
  file.insert(file.end(), packet.begin(), packet.end());
}

}  // namespace

Bytes TcpCapture(const std::vector<Segment>& segments, const Link& link) {
  Bytes file;
  Put32(file, 0xA1B2C3D4);
  Put16(file, 2);
  Put16(file, 4);
  Put32(file, 0);
  Put32(file, 0);
  Put32(file, 65535);
  Put32(file, link.linkType);
  constexpr uint8_t kSyn = 0x02, kAck = 0x10, kPush = 0x08;
  const uint32_t data[2] = {kIsn[0] + 1, kIsn[1] + 1};
  if (link.handshake) {
    Record(file, 0, Packet(link, Direction::Out, kSyn, kIsn[0], 0, {}));
    Record(file, 0, Packet(link, Direction::In, kSyn | kAck, kIsn[1], data[0], {}));
    Record(file, 0, Packet(link, Direction::Out, kAck, data[0], data[1], {}));
  }
  for (const Segment& s : segments) {
    const int d = static_cast<int>(s.direction);
    const uint32_t seq = data[d] + static_cast<uint32_t>(s.offset);
    Record(file, s.micros, Packet(link, s.direction, kAck | kPush, seq, data[1 - d], s.payload));
  }
  return file;
}

std::vector<Segment> Split(Direction direction, const Bytes& stream, size_t most, uint32_t micros) {
  std::vector<Segment> out;
  for (size_t at = 0; at < stream.size(); at += most) {
    const size_t n = std::min(most, stream.size() - at);
    out.push_back({direction, at,
                   Bytes(stream.begin() + static_cast<std::ptrdiff_t>(at),
                         stream.begin() + static_cast<std::ptrdiff_t>(at + n)),
                   micros});
  }
  return out;
}

Relay::Relay(uint16_t serverPort) : serverPort_(serverPort) {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      listen(listener_, 1) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
    throw std::runtime_error("relay: cannot listen");
  }
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { Run(); });
}

Relay::~Relay() {
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) close(listener_);
}

void Relay::Run() {
  const int client = accept(listener_, nullptr, nullptr);
  const int server = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(serverPort_);
  if (client < 0 || server < 0 || connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (client >= 0) close(client);
    if (server >= 0) close(server);
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
  for (bool open = true; open;) {
    if (poll(fds, 2, 10000) <= 0) break;
    for (int i = 0; i < 2 && open; ++i) {
      if (fds[i].revents == 0) continue;
      uint8_t buffer[4096];
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got <= 0) {
        open = false;
        break;
      }
      if (write(fds[1 - i].fd, buffer, static_cast<size_t>(got)) != got) open = false;
      const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
      std::lock_guard<std::mutex> lock(mutex_);
      const Direction d = i == 0 ? Direction::Out : Direction::In;
      segments_.push_back({d, offsets_[i], Bytes(buffer, buffer + got), static_cast<uint32_t>(us)});
      offsets_[i] += static_cast<size_t>(got);
    }
  }
  close(client);
  close(server);
}

std::vector<Segment> Relay::Finish() {
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  return segments_;
}

}  // namespace tcptest
