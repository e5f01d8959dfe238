// The bus library's deframer: frames cut out of a stream that arrives in
// pieces, doubled DLEs undone, noise counted, damaged and overlong frames cut
// off.
#include "korvane_bus/deframer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/hex.h"

namespace {

using korvane_bus::Bytes;
using korvane_bus::CutFrame;
using korvane_bus::Deframer;
using S = CutFrame::Status;

// A read request whose checksum is 0x10: doubled in the frame.
constexpr const char* kRequest =
    "10 1F 02 11 0D 41 00 85 81 0A 00 00 01 6B 80 0C 00 A7 10 10 10 17";
constexpr const char* kRequestBody = "02 11 0D 41 00 85 81 0A 00 00 01 6B 80 0C 00 A7 10";
// A link acknowledgement of sequence 0x10: its sequence and checksum doubled.
constexpr const char* kAck = "10 1F 06 10 10 16 10 17";
constexpr const char* kAckBody = "06 10 16";

struct Cut {
  S status;
  std::string raw;
  std::string body;
  bool operator==(const Cut&) const = default;
};

void PrintTo(const Cut& c, std::ostream* os) {
  *os << static_cast<int>(c.status) << " [" << c.raw << "] [" << c.body << "]";
}

std::vector<Cut> CutsOf(std::span<const CutFrame> frames) {
  std::vector<Cut> cuts;
  for (const CutFrame& f : frames) cuts.push_back({f.status, Hex(f.raw), Hex(f.body)});
  return cuts;
}

std::string Cat(const std::string& a, const std::string& b) { return a + " " + b; }

TEST(Deframer, CutsFramesFromAStream) {
  const struct {
    const char* what;
    std::string stream;
    std::vector<Cut> frames;
    uint64_t noise;
    bool pending;  // a partial frame (or half a marker) left at the end
  } cases[] = {
      {"a stuffed 0x10 0x10", kRequest, {{S::Good, kRequest, kRequestBody}}, 0, false},
      {"two frames back to back",
       Cat(kAck, kRequest),
       {{S::Good, kAck, kAckBody}, {S::Good, kRequest, kRequestBody}},
       0,
       false},
      {"garbage before a frame, a DLE among it",
       Cat("00 17 10 55 10 10", kAck),
       {{S::Good, kAck, kAckBody}},
       6,
       false},
      {"a bad checksum",
       "10 1F 06 16 11 10 17",
       {{S::BadChecksum, "10 1F 06 16 11 10 17", "06 16 11"}},
       0,
       false},
      {"nothing between the markers", "10 1F 10 17", {{S::TooShort, "10 1F 10 17", ""}}, 0, false},
      {"a truncated frame ended by the next start",
       Cat("10 1F 02 11 0D", kAck),
       {{S::Damaged, "10 1F 02 11 0D", "02 11 0D"}, {S::Good, kAck, kAckBody}},
       0,
       false},
      {"a DLE before a byte that has no place in a frame",
       Cat("10 1F 02 10 41 00", kAck),
       {{S::Damaged, "10 1F 02 10 41", "02"}, {S::Good, kAck, kAckBody}},
       1,
       false},
      {"a truncated frame at the end waits", "10 1F 02 11 0D", {}, 0, true},
      {"half a start marker at the end waits",
       Cat(kAck, "10"),
       {{S::Good, kAck, kAckBody}},
       0,
       true},
  };
  for (const auto& c : cases) {
    const Bytes stream = FromHex(c.stream);
    Deframer whole;
    EXPECT_EQ(CutsOf(whole.Feed(stream)), c.frames) << c.what;
    EXPECT_EQ(whole.noiseBytes(), c.noise) << c.what;
    EXPECT_EQ(whole.Pending(), c.pending) << c.what;
    // Split across reads at every place: the same frames.
    for (size_t at = 1; at < stream.size(); ++at) {
      Deframer split;
      std::vector<Cut> got = CutsOf(split.FeedKept(std::span(stream).first(at)));
      for (const Cut& cut : CutsOf(split.FeedKept(std::span(stream).subspan(at)))) {
        got.push_back(cut);
      }
      EXPECT_EQ(got, c.frames) << c.what << ", split at " << at;
      EXPECT_EQ(split.noiseBytes(), c.noise) << c.what << ", split at " << at;
    }
  }
}

TEST(Deframer, OneByteAtATimeThroughPush) {
  const Bytes stream = FromHex(Cat(kRequest, kAck));
  Deframer deframer;
  std::vector<Cut> got;
  for (uint8_t b : stream) {
    if (deframer.Push(b)) {
      got.push_back(
          {deframer.frame().status, Hex(deframer.frame().raw), Hex(deframer.frame().body)});
    }
  }
  const std::vector<Cut> want = {{S::Good, kRequest, kRequestBody}, {S::Good, kAck, kAckBody}};
  EXPECT_EQ(got, want);
}

TEST(Deframer, AFrameWithoutEndIsCutOffAtTheLongestFrame) {
  Bytes stream = {0x10, 0x1F};
  stream.resize(400, 0x55);
  const Bytes ack = FromHex(kAck);
  stream.insert(stream.end(), ack.begin(), ack.end());
  Deframer deframer;
  const std::vector<CutFrame> frames = deframer.Feed(stream);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].status, S::Damaged);
  EXPECT_EQ(frames[0].raw.size(), korvane_bus::kLongestRawFrame + 1);
  // The bytes after the cut are noise until the next start marker.
  EXPECT_EQ(deframer.noiseBytes(), 400 - (korvane_bus::kLongestRawFrame + 1));
  EXPECT_EQ(frames[1].status, S::Good);
}

TEST(Deframer, ResetDropsAPartialFrame) {
  Deframer deframer;
  EXPECT_TRUE(deframer.Feed(FromHex("10 1F 02 11 0D 41")).empty());
  EXPECT_TRUE(deframer.InFrame());
  EXPECT_EQ(Hex(deframer.partial()), "10 1F 02 11 0D 41");
  deframer.Reset();
  EXPECT_FALSE(deframer.Pending());
  const std::vector<CutFrame> frames = deframer.Feed(FromHex(kAck));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(Hex(frames[0].raw), kAck);
}

}  // namespace
