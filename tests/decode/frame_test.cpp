// The decoder's reading of frames: framing, header, commands by name, scan
// lists and alarm records, in words and as the dissector's fields.
#include <gtest/gtest.h>
#include <korvane_decode/describe.h>

namespace {

using korvane_decode::Bytes;
using korvane_decode::Describer;

Bytes H(const std::string& hex) {
  auto b = korvane_decode::ParseHex(hex);
  EXPECT_TRUE(b) << hex;
  return b.value_or(Bytes{});
}

std::string Field(const korvane_decode::Frame& f, const std::string& name) {
  return korvane_decode::FieldLine(korvane_decode::Fields(f, {}), {name});
}

constexpr const char* kScanList =
    "10 1F 02 1A 14 41 00 85 80 0A 00 00 01 74 80 FF FF FF 02 03 00 00 01 00 00 48 10 17";
constexpr const char* kAlarmEvent =
    "10 1F 02 12 1D 41 00 0A 00 91 81 01 00 8F 80 FF FF 01 01 00 00 01 00 01 C1 2E 32 66 00 A0 "
    "02 00 00 00 41 10 17";

TEST(Describe, FramesInWords) {
  const struct {
    const char* raw;
    const char* words;
  } cases[] = {
      {kScanList,
       "scan list 0:10 -> 1:5* seq 26 var 41 ref 0 mode 1 cmd 74 (read, scan list) cont 80 "
       "255/255.255: 2 points [3]01.0 [1]01.0"},
      {"10 1F 02 1E 12 41 00 85 80 0A 00 00 00 8B 80 01 00 01 00 6F 02 00 00 26 10 17",
       "write 0:10 -> 1:5* seq 30 var 41 ref 0 mode 0 cmd 8B (write, parameter) cont 80 1/0.1 "
       "[1]01.1 data 00 6F 02 00 00"},
      {kAlarmEvent,
       "alarm event 3:17* -> 0:10 seq 18 var 41 ref 1 mode 0 cmd 8F (write, alarm) cont 80 "
       "255/255.1: 1 records, value change [1]01.1 at 2024-05-01T12:00:01Z record 00 A0 02 00 00 "
       "00"},
      {"10 1F 02 12 0E 41 00 91 81 0A 00 01 03 8F 80 FF FF FF 00 B7 10 17",
       "alarm ack 0:10 -> 3:17* seq 18 var 41 ref 1 mode 3 cmd 8F (write, alarm) cont 80 "
       "255/255.255 data 00"},
      {"10 1F 02 11 0D 41 00 85 80 0A 00 00 00 8B 80 37 FE FF 6D 10 17",
       "scan-list delete 0:10 -> 1:5* seq 17 var 41 ref 0 mode 0 cmd 8B (write, parameter) cont 80 "
       "55/254.255"},
      // Sequence 22 gives the checksum 0x10.
      {"10 1F 06 16 10 10 10 17", "link ack seq 22"},
      {"10 1F 06 16 11 10 17", "link ack seq 22 (bad checksum)"},
      {"10 1F 06 16 10 05 10 17", "damaged frame"},
      {"10 1F 06 10 17", "frame too short"},
      {"AA 55 10", "noise 3 bytes"},
      {"10 1F 02 11 0E 41 00 85 80 0A 00 00 01 6B 80 01 00 01 B9 10 17",
       "read 0:10 -> 1:5* seq 17 var 41 ref 0 mode 1 cmd 6B (read, parameter) cont 80 1/0.1 "
       "[1]01.1 (length byte 14 for 0 data bytes)"},
      {"10 1F 03 11 12 10 17", "unknown packet type 3"},
  };
  for (const auto& c : cases) {
    Describer d;
    EXPECT_EQ(d.Describe(korvane_decode::DecodeFrame(H(c.raw))), c.words) << c.raw;
  }
}

TEST(Describe, FieldsAsTsharkPrintsThem) {
  const auto scan = korvane_decode::DecodeFrame(H(kScanList));
  const struct {
    const char* name;
    const char* value;
  } scanFields[] = {
      {"korvane.status", "good"},
      {"korvane.seq", "26"},
      {"korvane.variant", "0x41"},
      {"korvane.dst", "1:5"},
      {"korvane.dst_flag", "1"},
      {"korvane.src_flag", "0"},
      {"korvane.command", "0x74"},
      {"korvane.class", "read"},
      {"korvane.subcode", "scan list"},
      {"korvane.command_name", "scan list"},
      {"korvane.first", "1"},
      {"korvane.following", "0"},
      {"korvane.data", "02030000010000"},
      {"korvane.checksum", "0x48"},
      {"korvane.scan.count", "2"},
      {"korvane.scan.point", "[3]01.0,[1]01.0"},
      {"korvane.alarm.point", ""},
      {"korvane.point", ""},
  };
  for (const auto& c : scanFields) EXPECT_EQ(Field(scan, c.name), c.value) << c.name;

  const auto alarm = korvane_decode::DecodeFrame(H(kAlarmEvent));
  EXPECT_EQ(Field(alarm, "korvane.alarm.count"), "1");
  EXPECT_EQ(Field(alarm, "korvane.alarm.kind"), "1");
  EXPECT_EQ(Field(alarm, "korvane.alarm.time"), "2024-05-01T12:00:01Z");
  EXPECT_EQ(Field(alarm, "korvane.alarm.record"), "00a002000000");
  EXPECT_EQ(Field(alarm, "korvane.src"), "3:17");

  const auto line = korvane_decode::FieldLine(
      korvane_decode::Fields(scan, {korvane_decode::Direction::Out, 4112}),
      {"korvane.direction", "korvane.clock_ms", "korvane.scan.point", "korvane.undefined"});
  EXPECT_EQ(line, "0\t4112\t[3]01.0,[1]01.0\t");
}

TEST(Describe, CountsAreBelievedOnlyAsFarAsTheDataGo) {
  // A scan list that claims 200 points and carries one; an alarm event that
  // claims 9 records and carries none whole.
  const auto scan = korvane_decode::DecodeFrame(
      H("10 1F 02 11 11 41 00 85 80 0A 00 00 01 74 80 FF FF FF C8 01 00 00 00 10 17"));
  ASSERT_EQ(scan.status, korvane_decode::FrameStatus::BadChecksum);
  EXPECT_EQ(korvane_decode::ScanListPoints(scan).size(), 1u);
  const auto alarm = korvane_decode::DecodeFrame(
      H("10 1F 02 12 0F 41 00 0A 00 91 81 01 00 8F 80 FF FF 09 01 00 00 10 17"));
  EXPECT_TRUE(korvane_decode::AlarmRecords(alarm).empty());
  EXPECT_EQ(Field(alarm, "korvane.alarm.count"), "9");
}

TEST(Describe, UndefinedReplyNamesTheScanListsPoints) {
  Describer d;
  d.Describe(korvane_decode::DecodeFrame(H(kScanList)));
  // The unit answers the one byte 0 (seq 26, mode 3).
  const auto reply = korvane_decode::DecodeFrame(
      H("10 1F 02 1A 0E 41 00 0A 00 85 80 00 03 74 80 FF FF FF 00 50 10 17"));
  ASSERT_EQ(reply.status, korvane_decode::FrameStatus::Good);
  EXPECT_EQ(d.Describe(reply),
            "scan list reply 1:5* -> 0:10 seq 26 var 41 ref 0 mode 3 cmd 74 (read, scan list) cont "
            "80 255/255.255: undefined point among [3]01.0 [1]01.0");
  EXPECT_EQ(Field(reply, "korvane.undefined"), "1");
}

TEST(Describe, TraceFramesAreUndoubled) {
  // The driver's debug output shows a received frame undoubled: the length
  // byte 0x10 (3 data bytes) appears once.
  const Bytes undoubled =
      H("10 1F 02 11 10 41 00 0A 00 85 80 00 03 6B 80 01 00 02 AA BB CC 7B 10 17");
  EXPECT_EQ(korvane_decode::DecodeFrame(undoubled).status, korvane_decode::FrameStatus::Damaged);
  const auto f = korvane_decode::DecodeTraceFrame(undoubled);
  EXPECT_EQ(f.status, korvane_decode::FrameStatus::Good);
  EXPECT_EQ(f.length, 0x10);
  EXPECT_EQ(korvane_decode::Hex(f.data), "AA BB CC");
  // A frame as on the line stays as it is.
  EXPECT_EQ(korvane_decode::DecodeTraceFrame(H("10 1F 06 16 10 10 10 17")).sequence, 22);
}

TEST(FrameCutter, SameFramesWhateverThePieces) {
  const Bytes stream = H(std::string("AA 10 10 1F 06 16 10 10 10 17 ") + kScanList +
                         " 10 1F 06 11 10 1F 06 11 17 10 17 55");
  const std::vector<std::string> expected = {"AA 10", "10 1F 06 16 10 10 10 17", kScanList,
                                             "10 1F 06 11", "10 1F 06 11 17 10 17"};
  for (size_t piece : {1u, 2u, 3u, 7u, 100u}) {
    korvane_decode::FrameCutter cutter;
    std::vector<std::string> got;
    for (size_t at = 0; at < stream.size(); at += piece) {
      const size_t n = std::min(piece, stream.size() - at);
      for (const Bytes& p : cutter.Feed(std::span(stream).subspan(at, n))) {
        got.push_back(korvane_decode::Hex(p));
      }
    }
    EXPECT_EQ(got, expected) << "pieces of " << piece;
    const auto rest = cutter.Flush();
    ASSERT_TRUE(rest);
    EXPECT_EQ(korvane_decode::Hex(*rest), "55");
  }
}

TEST(FrameCutter, AFrameWithoutEndDoesNotGrowForever) {
  korvane_decode::FrameCutter cutter;
  Bytes endless = {0x10, 0x1F};
  endless.resize(1000, 0x41);
  const auto pieces = cutter.Feed(endless);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_LE(pieces[0].size(), 301u);
  EXPECT_EQ(korvane_decode::DecodeFrame(pieces[0]).status, korvane_decode::FrameStatus::Damaged);
}

}  // namespace
