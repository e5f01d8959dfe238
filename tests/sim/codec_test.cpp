// The simulator's own framing: the frames it builds, byte for byte, and how
// it cuts frames out of a byte stream that arrives in pieces and with noise.
#include <gtest/gtest.h>

#include <stdexcept>

#include "korvane_sim/frame_codec.h"
#include "support/hex.h"

using namespace korvane_sim;

namespace {

// A request as the driver sends one: 0:10 to 3:5, destination flag set.
Packet Request(uint8_t seq, uint8_t mode, uint8_t cmd, uint8_t index, uint8_t group, uint8_t sub,
               Bytes data = {}) {
  Packet p;
  p.sequence = seq;
  p.destination = {3, 5};
  p.destinationFlag = true;
  p.source = {0, 10};
  p.mode = mode;
  p.command = cmd;
  p.index = index;
  p.group = group;
  p.subIndex = sub;
  p.data = std::move(data);
  return p;
}

TEST(SimCodec, LinkAcknowledgements) {
  EXPECT_EQ(Hex(EncodeLinkAck(22)), "10 1F 06 16 10 10 10 17");  // checksum 0x10, doubled
  EXPECT_EQ(Hex(EncodeLinkAck(17)), "10 1F 06 11 17 10 17");
  EXPECT_EQ(Hex(EncodeLinkAck(255)), "10 1F 06 FF F9 10 17");
}

TEST(SimCodec, AddressWords) {
  EXPECT_EQ(AddressWord({3, 5}, true), 0x8185);  // bytes 85 81
  EXPECT_EQ(AddressWord({0, 10}, false), 0x000A);
  EXPECT_EQ(AddressWord({255, 127}, false), 0x7FFF);
  EXPECT_EQ(AddressWord({1, 0}, false), 0x0080);  // network bit 0 in bit 7
  const Address back = AddressFromWord(0x8185);
  EXPECT_EQ(back, (Address{3, 5}));
  EXPECT_TRUE(FlagFromWord(0x8185));
  EXPECT_FALSE(FlagFromWord(0x0185));
}

TEST(SimCodec, DataFramesByteForByte) {
  struct Case {
    const char* what;
    Packet packet;
    const char* frame;
  };
  Packet node16 = Request(40, 1, 0x6B, 12, 0, 0);
  node16.destination = {0, 16};
  const Case cases[] = {
      {"no data: 21 bytes", Request(17, 1, 0x6B, 12, 0, 0),
       "10 1F 02 11 0D 41 00 85 81 0A 00 00 01 6B 80 0C 00 00 B7 10 17"},
      {"three data bytes: length 0x10 doubled, counted once",
       Request(17, 0, 0x8B, 12, 0, 2, {1, 2, 3}),
       "10 1F 02 11 10 10 41 00 85 81 0A 00 00 00 8B 80 0C 00 02 01 02 03 49 10 17"},
      {"checksum 0x10", Request(17, 1, 0x6B, 12, 0, 167),
       "10 1F 02 11 0D 41 00 85 81 0A 00 00 01 6B 80 0C 00 A7 10 10 10 17"},
      {"index 0x10", Request(17, 1, 0x6B, 0x10, 0, 0),
       "10 1F 02 11 0D 41 00 85 81 0A 00 00 01 6B 80 10 10 00 00 AB 10 17"},
      {"address byte 0x10", node16,
       "10 1F 02 28 0D 41 00 10 10 80 0A 00 00 01 6B 80 0C 00 00 1A 10 17"},
      {"data holding 10 17", Request(50, 0, 0x8B, 3, 0, 0, {0x41, 0x10, 0x17, 0x42}),
       "10 1F 02 32 11 41 00 85 81 0A 00 00 00 8B 80 03 00 00 41 10 10 17 42 62 10 17"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(EncodeFrame(c.packet)), c.frame) << c.what;
    // And back: the decoder yields the same packet from those bytes.
    FrameDecoder decoder;
    const auto frames = decoder.Feed(FromHex(c.frame));
    ASSERT_EQ(frames.size(), 1u) << c.what;
    EXPECT_EQ(frames[0].status, ReceivedFrame::Status::Good) << c.what;
    const ParsedBody parsed = ParseBody(frames[0].body);
    ASSERT_TRUE(std::holds_alternative<Packet>(parsed)) << c.what;
    EXPECT_EQ(std::get<Packet>(parsed), c.packet) << c.what;
  }
}

TEST(SimCodec, RefusesMoreThan111DataBytes) {
  EXPECT_NO_THROW(EncodeFrame(Request(17, 0, 0x8B, 1, 0, 0, Bytes(111, 0x10))));
  EXPECT_THROW(EncodeFrame(Request(17, 0, 0x8B, 1, 0, 0, Bytes(112, 0))), std::length_error);
}

TEST(SimDecoder, CutsFramesOutOfAStream) {
  const std::string request = "10 1F 02 11 0D 41 00 85 81 0A 00 00 01 6B 80 0C 00 A7 10 10 10 17";
  const std::string ack = "10 1F 06 16 10 10 10 17";
  struct Case {
    const char* what;
    std::string stream;
    std::vector<ReceivedFrame::Status> frames;
    uint64_t noise;
  };
  using S = ReceivedFrame::Status;
  const Case cases[] = {
      {"two frames in one piece", request + " " + ack, {S::Good, S::Good}, 0},
      {"noise before and between",
       "00 17 10 55 " + request + " FF 10 " + ack,
       {S::Good, S::Good},
       6},
      {"a new start inside a frame resynchronises",
       "10 1F 02 11 0D 41 " + request,
       {S::Damaged, S::Good},
       0},
      {"a lone DLE before another byte damages the frame",
       "10 1F 02 11 10 41 00 10 17 " + ack,
       {S::Damaged, S::Good},
       3},
      {"wrong checksum", "10 1F 06 16 11 10 17", {S::BadChecksum}, 0},
      {"nothing between the markers", "10 1F 10 17", {S::TooShort}, 0},
      {"a partial frame waits", "10 1F 02 11 0D", {}, 0},
  };
  for (const Case& c : cases) {
    FrameDecoder decoder;
    const auto frames = decoder.Feed(FromHex(c.stream));
    std::vector<S> got;
    for (const auto& f : frames) got.push_back(f.status);
    EXPECT_EQ(got, c.frames) << c.what;
    EXPECT_EQ(decoder.noiseBytes(), c.noise) << c.what;
    // The kept frames are the same, also when a decoder's earlier frames
    // held their room.
    FrameDecoder kept;
    kept.FeedKept(FromHex(request + " 00 " + ack));
    const auto again = kept.FeedKept(FromHex(c.stream));
    ASSERT_EQ(again.size(), frames.size()) << c.what;
    for (size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(again[i].status, frames[i].status) << c.what;
      EXPECT_EQ(Hex(again[i].raw), Hex(frames[i].raw)) << c.what;
      EXPECT_EQ(Hex(again[i].body), Hex(frames[i].body)) << c.what;
    }
  }
}

TEST(SimDecoder, FrameFedOneByteAtATime) {
  // Doubled DLEs fall on piece boundaries as well.
  const Bytes frame =
      FromHex("10 1F 02 32 11 41 00 85 81 0A 00 00 00 8B 80 03 00 00 41 10 10 17 42 62 10 17");
  FrameDecoder decoder;
  std::vector<ReceivedFrame> frames;
  for (uint8_t b : frame) {
    for (auto& f : decoder.Feed({&b, 1})) frames.push_back(std::move(f));
  }
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].status, ReceivedFrame::Status::Good);
  EXPECT_EQ(Hex(frames[0].raw), Hex(frame));
  EXPECT_EQ(Hex(frames[0].body), "02 32 11 41 00 85 81 0A 00 00 00 8B 80 03 00 00 41 10 17 42 62");
}

TEST(SimDecoder, ResetDropsAPartialFrame) {
  FrameDecoder decoder;
  decoder.Feed(FromHex("10 1F 02 11 0D 41"));
  decoder.Reset();
  const auto frames = decoder.Feed(FromHex("10 1F 06 11 17 10 17"));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].status, ReceivedFrame::Status::Good);
}

TEST(SimDecoder, EndlessFrameIsCutOff) {
  FrameDecoder decoder;
  Bytes stream = {0x10, 0x1F};
  stream.resize(400, 0x55);
  const auto frames = decoder.Feed(stream);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].status, ReceivedFrame::Status::Damaged);
}

TEST(SimParse, GoodChecksumButNoPacket) {
  struct Case {
    const char* body;
    const char* problem;
  };
  const Case cases[] = {
      {"06 11 12 05", "link acknowledgement of odd length"},
      {"03 11 12", "unknown packet type 3"},
      {"02 11 0D 41 00 85 81 0A 00 00 01 6B 80 0C 00 00", "data packet shorter than its header"},
      {"02 11 0E 41 00 85 81 0A 00 00 01 6B 80 0C 00 00 B7", "length byte 14 for 0 data bytes"},
  };
  for (const Case& c : cases) {
    const ParsedBody parsed = ParseBody(FromHex(c.body));
    ASSERT_TRUE(std::holds_alternative<MalformedBody>(parsed)) << c.body;
    EXPECT_EQ(std::get<MalformedBody>(parsed).problem, c.problem);
  }
}

}  // namespace
