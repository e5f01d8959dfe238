// korvane-decode as a program on the text inputs it reads: hex lines split
// anywhere, korvane-poll's trace in text and JSON, korvane-sim's frame log.
#include "poll_fixture.h"

namespace {

using polltest::ScratchDir;

const std::string kDecode = KORVANE_DECODE_PATH;

TEST(DecodeTool, ReadsHexTracesAndFrameLogs) {
  ScratchDir dir;
  const std::string input =
      // A link acknowledgement split over two hex lines, then noise.
      "10 1F 06\n16 10 10 10 17 AA\n"
      // korvane-poll's trace: a received frame shown undoubled (length 0x10).
      "2026-12-18T13:46:36.061Z in Packet from korvane: 001:005 | 10 1F 02 11 10 41 00 0A 00 85 "
      "80 00 03 6B 80 01 00 02 14 5A 00 E8 10 17\n"
      "2026-12-18T13:46:36.100Z -- Added to Cache\n"
      "{\"time\":\"2026-12-18T13:46:37.000Z\",\"direction\":\"out\",\"text\":\"Driver request "
      "to: 001:005\",\"data\":\"10 1F 06 11 17 10 17\"}\n"
      // korvane-sim's log: rx is what the driver sent.
      "      4.112 rx  10 1F 02 1A 14 41 00 85 80 0A 00 00 01 74 80 FF FF FF 02 03 00 00 01 00 00 "
      "48 10 17 | scan list ...\n"
      "      4.200 --- fault drop\n"
      // A clock beyond 32 bits of milliseconds is no clock.
      "99999999999999999999.123 tx  10 1F 06 11 17 10 17\n";
  const std::string file = dir.Write("trace.txt", input);
  ToolRun run = RunTool(kDecode, {"--db", polltest::SampleDatabase(), file});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(
      run.out,
      "link ack seq 22\n"
      "2026-12-18T13:46:36.061Z in  read reply 1:5* -> 0:10 seq 17 var 41 ref 0 mode 3 cmd 6B "
      "(read, parameter) cont 80 1/0.2: SP1.2 = 01:30\n"
      "2026-12-18T13:46:37.000Z out link ack seq 17\n"
      "4.112 out scan list 0:10 -> 1:5* seq 26 var 41 ref 0 mode 1 cmd 74 (read, scan list) "
      "cont 80 255/255.255: 2 points TX1.0 SP1.0\n"
      "in  link ack seq 17\n"
      "noise 1 bytes\n");
  // The same from standard input, as fields.
  ToolRun fields = RunTool(
      kDecode,
      {"--fields", "-e", "korvane.direction", "-e", "korvane.clock_ms", "-e", "korvane.seq", "-"},
      input);
  EXPECT_EQ(fields.out, "\t\t22\n1\t\t17\n0\t\t17\n0\t4112\t26\n1\t\t17\n\t\t\n");
}

TEST(DecodeTool, RefusesWhatItCannotRead) {
  ScratchDir dir;
  const std::string pcap = dir.Write("bad.pcap", std::string("\xD4\xC3\xB2\xA1\x02\x00", 6));
  const struct {
    std::vector<std::string> args;
    int exit;
    const char* error;
  } cases[] = {
      {{dir.path() + "/missing"}, 1, "cannot read"},
      {{pcap}, 1, "not a pcap file"},
      {{"--db", dir.path() + "/missing.dbf", pcap}, 1, "cannot open the unit-type database"},
      {{"--fields", "-e", "korvane.nothing", pcap}, 2, "no field korvane.nothing"},
      {{"--frobnicate"}, 2, "frobnicate"},
  };
  for (const auto& c : cases) {
    ToolRun run = RunTool(kDecode, c.args);
    EXPECT_EQ(run.exitCode, c.exit) << c.args.back();
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
  }
}

}  // namespace
