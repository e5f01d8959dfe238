// The TCP stage of the decoder: captures of a TCP link, written with real
// headers, give the frames of both directions whatever the segments: split
// mid-frame, out of order, retransmitted whole or in part, without the
// handshake, over the Linux link layers, with sequence numbers that wrap.
#include <gtest/gtest.h>
#include <korvane_decode/capture_frames.h>

#include <algorithm>

#include "tcp_capture.h"

namespace {

using korvane_decode::Bytes;
using korvane_decode::Direction;
using tcptest::Segment;

Bytes Packet(uint8_t sequence, uint8_t command, size_t dataBytes) {
  // type 2, sequence, length, variant, 0, destination 1:5, source 0:10, ...
  Bytes p = {2,    sequence, static_cast<uint8_t>(13 + dataBytes),
             0x41, 0,        0x85,
             0x00, 0x0A,     0x00,
             0,    1,        command,
             0x80, 1,        0,
             0x10};
  for (size_t i = 0; i < dataBytes; ++i) p.push_back(static_cast<uint8_t>(0x10 + i % 3));
  return korvane_decode::FrameOf(p);
}

Bytes Concat(const std::vector<Bytes>& frames) {
  Bytes out;
  for (const Bytes& f : frames) out.insert(out.end(), f.begin(), f.end());
  return out;
}

// The driver's requests and the unit's longer replies, with DLE bytes to be
// undoubled and noise between: more than 256 bytes each way, so that the
// server's sequence numbers wrap.
const std::vector<Bytes> kOut = {Packet(17, 0x6B, 0), {0x55, 0x66},          Packet(18, 0x74, 7),
                                 Packet(19, 0x8B, 5), Packet(20, 0x6B, 100), Packet(21, 0x6B, 90)};
const std::vector<Bytes> kIn = {Packet(22, 0x6B, 60), Packet(23, 0x74, 99), Packet(24, 0x8B, 1),
                                Packet(25, 0x6B, 80)};

std::vector<std::string> Expected() {
  std::vector<std::string> out;
  for (const Bytes& f : kOut) out.push_back("out " + korvane_decode::Hex(f));
  for (const Bytes& f : kIn) out.push_back("in " + korvane_decode::Hex(f));
  return out;
}

std::vector<std::string> Decoded(const Bytes& file, std::optional<uint16_t> port = std::nullopt) {
  std::string error;
  const auto records = korvane_decode::ReadPcapRecords(file, &error);
  EXPECT_TRUE(records) << error;
  if (!records) return {};
  const auto frames = korvane_decode::FramesOfCapture(*records, {port}, &error);
  EXPECT_TRUE(frames) << error;
  if (!frames) return {};
  // Each direction in its own order; the two interleave as the segments came.
  std::vector<std::string> out, in;
  for (const auto& f : *frames) {
    (f.capture.direction == Direction::Out ? out : in)
        .push_back((f.capture.direction == Direction::Out ? "out " : "in ") +
                   korvane_decode::Hex(f.raw));
  }
  out.insert(out.end(), in.begin(), in.end());
  return out;
}

std::vector<Segment> Both(size_t most) {
  std::vector<Segment> s = tcptest::Split(Direction::Out, Concat(kOut), most);
  for (Segment& i : tcptest::Split(Direction::In, Concat(kIn), most)) s.push_back(i);
  return s;
}

TEST(TcpStreams, FramesFromSegmentsInAnyOrder) {
  const auto swapPairs = [](std::vector<Segment> s) {
    for (size_t i = 0; i + 1 < s.size(); i += 2) std::swap(s[i], s[i + 1]);
    return s;
  };
  const auto twice = [](std::vector<Segment> s) {
    std::vector<Segment> out;
    for (const Segment& x : s) {
      out.push_back(x);
      out.push_back(x);
    }
    return out;
  };
  const auto overlapping = [](std::vector<Segment> s) {
    // Every segment sent again from three bytes before it.
    std::vector<Segment> out;
    std::vector<Segment> previous(2);
    for (const Segment& x : s) {
      out.push_back(x);
      Segment& p = previous[static_cast<int>(x.direction)];
      if (!p.payload.empty() && p.payload.size() >= 3) {
        Segment again = x;
        again.offset -= 3;
        again.payload.insert(again.payload.begin(), p.payload.end() - 3, p.payload.end());
        out.push_back(again);
      }
      p = x;
    }
    return out;
  };
  const auto reversed = [](std::vector<Segment> s) {
    std::reverse(s.begin(), s.end());
    return s;
  };
  const struct {
    const char* name;
    std::vector<Segment> segments;
    tcptest::Link link;
  } cases[] = {
      {"whole streams", Both(100000), {}},
      {"one byte a segment", Both(1), {}},
      {"seven bytes, mid-frame", Both(7), {}},
      {"out of order", swapPairs(Both(5)), {}},
      {"all reversed", reversed(Both(13)), {}},
      {"retransmitted", twice(Both(9)), {}},
      {"retransmitted overlapping", overlapping(Both(11)), {}},
      {"no handshake", Both(6), {40001, 20700, false, 1}},
      {"Linux cooked", Both(8), {40001, 20700, true, 113}},
      {"loopback", Both(8), {40001, 20700, true, 0}},
      {"raw IP", Both(8), {40001, 20700, true, 101}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Decoded(tcptest::TcpCapture(c.segments, c.link)), Expected()) << c.name;
  }
}

TEST(TcpStreams, ThePortChoosesTheConnection) {
  // The same bytes on another port: left out when the port is given.
  std::vector<Segment> segments = Both(10);
  const Bytes file = tcptest::TcpCapture(segments, {40001, 20700, true, 1});
  EXPECT_EQ(Decoded(file, 20700), Expected());
  std::string error;
  const auto records = korvane_decode::ReadPcapRecords(file, &error);
  ASSERT_TRUE(records);
  EXPECT_FALSE(korvane_decode::FramesOfCapture(*records, {20701}, &error));
  EXPECT_EQ(error, "no TCP segment of port 20701 in the capture");
  // Without the handshake and with the driver on the lower port, the port
  // given says which side is the units'.
  const Bytes lower = tcptest::TcpCapture(segments, {1024, 20700, false, 1});
  EXPECT_EQ(Decoded(lower, 20700), Expected());
}

TEST(TcpStreams, RefusesWhatIsNoTcpLink) {
  Bytes file = tcptest::TcpCapture(Both(10));
  std::string error;
  auto records = korvane_decode::ReadPcapRecords(file, &error);
  ASSERT_TRUE(records);
  records->linkType = 105;  // IEEE 802.11
  EXPECT_FALSE(korvane_decode::FramesOfCapture(*records, {}, &error));
  EXPECT_EQ(error, "link type 105 is not read (USER0, Ethernet, loopback, Linux cooked, raw IP)");
  // Ethernet that carries no IP: every record an ARP packet.
  records->linkType = 1;
  for (auto& r : records->records) r.bytes[12] = 0x08, r.bytes[13] = 0x06;
  EXPECT_FALSE(korvane_decode::FramesOfCapture(*records, {}, &error));
  EXPECT_EQ(error, "no TCP segment in the capture");
}

TEST(TcpStreams, CutHeadersAreSkippedNotRead) {
  // Every record cut at each length: nothing read beyond it, no frame made
  // up from a part of a header.
  const Bytes file = tcptest::TcpCapture({{Direction::Out, 0, Packet(17, 0x6B, 2), 0}});
  std::string error;
  const auto records = korvane_decode::ReadPcapRecords(file, &error);
  ASSERT_TRUE(records);
  const Bytes whole = records->records.back().bytes;
  for (size_t n = 0; n < 54; ++n) {  // 14 Ethernet + 20 IP + 20 TCP
    korvane_decode::CaptureRecords cut = *records;
    cut.records.back().bytes.assign(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
    const auto frames = korvane_decode::FramesOfCapture(cut, {}, &error);
    ASSERT_TRUE(frames) << n;
    EXPECT_TRUE(frames->empty()) << n;
  }
}

}  // namespace
