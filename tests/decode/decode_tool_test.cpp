// korvane-decode as a program on the text inputs it reads: hex lines split
// anywhere, korvane-poll's trace in text and JSON, korvane-sim's frame log.
#include <fstream>

#include "poll_fixture.h"
#include "tcp_capture.h"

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

// A read and its reply over TCP, cut into segments of 7 bytes mid-frame,
// each direction's segments sent in pairs swapped and the third sent twice,
// each followed by the other side's link acknowledgement.
const char* const kRequest = "10 1F 02 11 0D 41 00 85 80 0A 00 00 01 6B 80 01 00 02 B9 10 17";
const char* const kReply =
    "10 1F 02 11 10 10 41 00 0A 00 85 80 00 03 6B 80 01 00 02 14 5A 00 E8 10 17";

std::string TcpFile(uint32_t linkType) {
  using korvane_decode::Direction;
  std::vector<tcptest::Segment> segments;
  const auto add = [&segments](Direction d, const std::string& hex, size_t from, uint32_t us) {
    auto pieces = tcptest::Split(d, *korvane_decode::ParseHex(hex), 7, us);
    for (auto& p : pieces) p.offset += from;
    for (size_t i = 0; i + 1 < pieces.size(); i += 2) std::swap(pieces[i], pieces[i + 1]);
    if (pieces.size() > 2) pieces.insert(pieces.begin() + 2, pieces[2]);
    segments.insert(segments.end(), pieces.begin(), pieces.end());
  };
  add(Direction::Out, kRequest, 0, 1000);
  add(Direction::In, "10 1F 06 11 17 10 17", 0, 3000);
  add(Direction::In, kReply, 7, 250000);
  add(Direction::Out, "10 1F 06 11 17 10 17", 21, 251000);
  const auto file = tcptest::TcpCapture(segments, {40001, 20700, true, linkType});
  return std::string(file.begin(), file.end());
}

std::string WithLinkType(uint32_t linkType) {
  std::string file = TcpFile(1);
  file[20] = static_cast<char>(linkType);
  if (linkType == 1) {
    // Every packet an ARP packet, no TCP.
    for (size_t at = 24; at + 16 <= file.size();) {
      const size_t length = static_cast<uint8_t>(file[at + 8]) | static_cast<uint8_t>(file[at + 9])
                                                                     << 8;
      file[at + 16 + 12] = 0x08;
      file[at + 16 + 13] = 0x06;
      at += 16 + length;
    }
  }
  return file;
}

TEST(DecodeTool, ReadsCapturesOfATcpLinkInPcapAndPcapng) {
  ScratchDir dir;
  const std::string expected =
      "2024-05-01T12:00:00.001Z out read 0:10 -> 1:5* seq 17 var 41 ref 0 mode 1 cmd 6B "
      "(read, parameter) cont 80 1/0.2 SP1.2\n"
      "2024-05-01T12:00:00.003Z in  link ack seq 17\n"
      "2024-05-01T12:00:00.250Z in  read reply 1:5* -> 0:10 seq 17 var 41 ref 0 mode 3 cmd 6B "
      "(read, parameter) cont 80 1/0.2: SP1.2 = 01:30\n"
      "2024-05-01T12:00:00.251Z out link ack seq 17\n";
  for (uint32_t linkType : {1u, 113u, 0u}) {
    const std::string pcap = dir.Write("tcp.pcap", TcpFile(linkType));
    ToolRun run = RunTool(kDecode, {"--db", polltest::SampleDatabase(), pcap});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, expected) << linkType;
    // The same capture as pcapng, written by Wireshark's editcap, and read
    // from standard input.
    const std::string pcapng = dir.path() + "/tcp.pcapng";
    ToolRun convert = RunTool("/usr/bin/env", {"editcap", "-F", "pcapng", pcap, pcapng});
    ASSERT_EQ(convert.exitCode, 0) << convert.err;
    std::ifstream in(pcapng, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.substr(0, 4), "\x0a\x0d\x0d\x0a");
    ToolRun fromPipe = RunTool(kDecode, {"--db", polltest::SampleDatabase(), "-"}, bytes);
    EXPECT_EQ(fromPipe.exitCode, 0) << fromPipe.err;
    EXPECT_EQ(fromPipe.out, expected) << linkType;
  }
}

TEST(DecodeTool, ReadsHexInTheFormsToolsPrint) {
  ScratchDir dir;
  // Two acknowledgements, the first with a doubled DLE, as bytes on a line.
  const std::string bytes("\x10\x1f\x06\x16\x10\x10\x10\x17\x10\x1f\x06\x11\x17\x10\x17", 15);
  const std::string binary = dir.Write("acks.bin", bytes);
  const auto dump = [&](const std::string& tool, const std::vector<std::string>& args) {
    std::vector<std::string> all = {tool};
    all.insert(all.end(), args.begin(), args.end());
    all.push_back(binary);
    ToolRun run = RunTool("/usr/bin/env", all);
    EXPECT_EQ(run.exitCode, 0) << tool << run.err;
    return run.out;
  };
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"pairs", "10 1F 06 16 10 10 10 17 10 1F 06 11 17 10 17\n"},
      {"no blanks, a payload a line", "101f061610101017\n101f0611171017\n"},
      {"split anywhere", "101f0616101010\n17101f06\n11171017\n"},
      {"colons", "10:1f:06:16:10:10:10:17\n10:1f:06:11:17:10:17\n"},
      {"tshark -x", "0000  10 1f 06 16 10 10 10 17 10 1f 06 11 17 10 17   ...............\n"},
      {"hexdump -C", dump("hexdump", {"-C"})},
      {"xxd", dump("xxd", {})},
      {"xxd -g 1 -c 4", dump("xxd", {"-g", "1", "-c", "4"})},
      {"od -A x -t x1", dump("od", {"-A", "x", "-t", "x1"})},
      {"xxd -p", dump("xxd", {"-p"})},
  };
  for (const auto& c : cases) {
    ToolRun run = RunTool(kDecode, {"-"}, c.text);
    EXPECT_EQ(run.exitCode, 0) << c.name << ": " << run.err;
    EXPECT_EQ(run.out, "link ack seq 22\nlink ack seq 17\n") << c.name << ":\n" << c.text;
  }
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
      {{pcap}, 1, "truncated dump file"},
      {{"--db", dir.path() + "/missing.dbf", pcap}, 1, "cannot open the unit-type database"},
      {{"--fields", "-e", "korvane.nothing", pcap}, 2, "no field korvane.nothing"},
      {{"--frobnicate"}, 2, "frobnicate"},
      {{dir.Write("empty.txt", "")}, 1, "nothing to decode"},
      {{dir.Write("words.txt", "no frames here\njust words\n")}, 1, "nothing to decode"},
      // A database description: numbers, then words.
      {{dir.Write("rows.txt", "# index sub\n  1  0  3  3  SP%u.%u  # offset 0\n")},
       1,
       "nothing to decode"},
      {{dir.Write("odd.txt", "10 1F 06\n101f061\n")}, 1, "line 2: an odd number of hex digits"},
      {{dir.Write("binary.bin", std::string("\x7f"
                                            "ELF\x01\x01\x00\x00",
                                            8))},
       1,
       "line 1: binary data, not a pcap or pcapng capture nor text"},
      {{dir.Write("cut.pcapng", std::string("\x0a\x0d\x0d\x0a\x1c\x00\x00\x00", 8))},
       1,
       "korvane-decode: "},
      {{dir.Write("wifi.pcap", WithLinkType(105))},
       1,
       "link type 105 is not read (USER0, Ethernet, loopback, Linux cooked, raw IP)"},
      {{"--tcp-port", "20701", dir.Write("other.pcap", WithLinkType(1))},
       1,
       "no TCP segment of port 20701 in the capture"},
      {{"--tcp-port", "0", pcap}, 2, "--tcp-port"},
  };
  for (const auto& c : cases) {
    ToolRun run = RunTool(kDecode, c.args);
    EXPECT_EQ(run.exitCode, c.exit) << c.args.back();
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
  }
}

}  // namespace
