// Captures: the file and record headers byte for byte, frames cut from the
// pieces a port gives, and reading back what was written or damaged.
#include <gtest/gtest.h>
#include <korvane_decode/pcap.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace {

using korvane_decode::Bytes;
using korvane_decode::Direction;

Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const korvane_decode::WallTime kAt =
    korvane_decode::WallTime(std::chrono::seconds(1714564800) + std::chrono::microseconds(250));

TEST(Pcap, OneRecordPerFrameWithTheCaptureHeader) {
  const std::string path = "capture-" + std::to_string(getpid()) + ".pcap";
  {
    std::string error;
    auto w = korvane_decode::PcapWriter::Open(path, &error);
    ASSERT_TRUE(w) << error;
    // An acknowledgement in two pieces, then noise and a partial frame left
    // at the end.
    const Bytes ack = {0x10, 0x1F, 0x06, 0x16, 0x10, 0x10, 0x10, 0x17};
    w->Add(Direction::In, std::span(ack).first(3), kAt, 1000);
    w->Add(Direction::In, std::span(ack).subspan(3), kAt, 0x01020304);
    w->Add(Direction::Out, Bytes{0x55, 0x10, 0x1F, 0x02}, kAt, 7);
    w->Finish(kAt, 9);
  }
  const Bytes file = ReadAll(path);
  std::remove(path.c_str());
  const std::string header = korvane_decode::Hex(std::span(file).first(24));
  EXPECT_EQ(header, "D4 C3 B2 A1 02 00 04 00 00 00 00 00 00 00 00 00 FF FF 00 00 93 00 00 00");
  // ts 1714564800 s + 250 us, 16 bytes kept and sent, then version 1,
  // direction 1, header length 8, clock 0x01020304, the frame.
  EXPECT_EQ(korvane_decode::Hex(std::span(file).subspan(24, 32)),
            "C0 2E 32 66 FA 00 00 00 10 00 00 00 10 00 00 00 01 01 08 00 04 03 02 01 "
            "10 1F 06 16 10 10 10 17");

  std::string error;
  const auto frames = korvane_decode::ReadPcap(file, &error);
  ASSERT_TRUE(frames) << error;
  ASSERT_EQ(frames->size(), 3u);
  EXPECT_EQ((*frames)[0].capture.direction, Direction::In);
  EXPECT_EQ((*frames)[0].capture.clockMs, 0x01020304u);
  EXPECT_EQ((*frames)[0].at, kAt);
  EXPECT_EQ(korvane_decode::Hex((*frames)[1].raw), "55");
  EXPECT_EQ((*frames)[1].capture.direction, Direction::Out);
  EXPECT_EQ(korvane_decode::Hex((*frames)[2].raw), "10 1F 02");
  EXPECT_EQ((*frames)[2].capture.clockMs, 9u);
}

TEST(Pcap, DamagedFilesAreRefusedWithTheReason) {
  Bytes good = {0xD4, 0xC3, 0xB2, 0xA1, 2, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0,   0, 0xFF,
                0xFF, 0,    0,    147,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   9, 0,
                0,    0,    9,    0,    0, 0, 1, 0, 8, 0, 0, 0, 0, 0, 0x55};
  std::string error;
  ASSERT_TRUE(korvane_decode::ReadPcap(good, &error)) << error;

  Bytes otherLink = good;
  otherLink[20] = 1;
  Bytes cut = good;
  cut.pop_back();
  Bytes noHeader = good;
  noHeader[40] = 7;  // not version 1
  Bytes sideways = good;
  sideways[41] = 2;
  Bytes tooLong = good;
  tooLong[32] = 0xFF;
  tooLong[33] = 0xFF;
  tooLong[34] = 0xFF;
  const struct {
    Bytes file;
    const char* error;
  } cases[] = {
      {Bytes{1, 2, 3}, "not a pcap file"},
      {otherLink, "link type 1, not USER0 (147)"},
      {cut, "record 1 cut short"},
      {noHeader, "record 1 has no capture header"},
      {sideways, "record 1 has the direction 2"},
      {tooLong, "record 1 cut short"},
  };
  for (const auto& c : cases) {
    error.clear();
    EXPECT_FALSE(korvane_decode::ReadPcap(c.file, &error));
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
