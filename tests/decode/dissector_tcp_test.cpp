// The Wireshark dissector on captures of a TCP link: a real session of
// korvane-poll with korvane-sim recorded through a relay on loopback and
// written as an Ethernet capture cut into small segments, some out of order,
// some sent twice; and a capture of a line with faults (no reply, resends, a
// bad checksum, an unpaired 0x10, a message of two packets). tshark shows the
// frames as korvane-decode does, links the replies and reports the faults.
#include <signal.h>

#include <fstream>
#include <map>
#include <sstream>

#include "poll_fixture.h"
#include "tcp_capture.h"

namespace {

using korvane_decode::Bytes;
using korvane_decode::Direction;
using polltest::SampleDatabase;
using polltest::ScratchDir;
using tcptest::Segment;

const std::string kDecode = KORVANE_DECODE_PATH;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Split(const std::string& text, char by) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, by);) out.push_back(part);
  return out;
}

std::string WriteFile(const ScratchDir& dir, const std::string& name, const Bytes& bytes) {
  return dir.Write(name, std::string(bytes.begin(), bytes.end()));
}

ToolRun Tshark(const ScratchDir& dir, const std::string& file, std::vector<std::string> more) {
  // tshark keeps its settings under HOME; the test's own directory serves.
  // Segments out of order are put in order too.
  std::vector<std::string> args = {"HOME=" + dir.path(),
                                   KORVANE_TSHARK,
                                   "-X",
                                   "lua_script:" KORVANE_DISSECTOR,
                                   "-o",
                                   "tcp.reassemble_out_of_order:TRUE",
                                   "-r",
                                   file};
  args.insert(args.end(), more.begin(), more.end());
  return RunTool("/usr/bin/env", args);
}

// Every value of each field in frame order, from tshark's lines (a line a
// packet, several frames' values joined by commas) or korvane-decode's (a
// line a frame).
std::vector<std::vector<std::string>> ValuesByField(const std::string& out, size_t fields) {
  std::vector<std::vector<std::string>> values(fields);
  for (const std::string& line : Lines(out)) {
    const std::vector<std::string> columns = Split(line, '\t');
    for (size_t i = 0; i < columns.size() && i < fields; ++i) {
      for (const std::string& v : Split(columns[i], ',')) {
        if (!v.empty()) values[i].push_back(v);
      }
    }
  }
  return values;
}

// A session recorded once for the tests of this file: poller and simulator
// over TCP through the relay, as in the USER0 capture test.
class TcpSession : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchDir;
    Background sim(KORVANE_SIM_PATH, {"--config", polltest::SimulatorConfig(*dir_, true), "--db",
                                      SampleDatabase(), "--listen", "127.0.0.1:0", "--no-stdin"});
    std::string seen;
    ASSERT_TRUE(sim.WaitForLine("listening on 127.0.0.1:", &seen)) << seen;
    const size_t at = seen.find("listening on 127.0.0.1:") + 23;
    const int simPort = std::stoi(seen.substr(at));
    std::vector<Segment> recorded;
    {
      tcptest::Relay relay(static_cast<uint16_t>(simPort));
      ToolRun poll = RunTool(polltest::PollPath(),
                             {"--db", SampleDatabase(), "--port",
                              "tcp:127.0.0.1:" + std::to_string(relay.port()), "--script", "-"},
                             "open\nunit 1:5\nunit 3:17\n"
                             "read 1:5 SP1.0 real s &\nread 1:5 TX1.0 text s &\nsync\n"
                             "write 1:5 SP1.1 real 19.5\nread 3:17 SP1.1 real\nwait 1500\nclose\n");
      ASSERT_EQ(poll.exitCode, 0) << poll.out << poll.err;
      recorded = relay.Finish();
    }
    sim.Stop(SIGTERM);
    ASSERT_GT(recorded.size(), 10u);
    // Each piece the sockets gave cut into segments of 5 bytes, mid-frame;
    // every third pair swapped, every fourth segment sent twice.
    std::vector<Segment> segments;
    for (const Segment& piece : recorded) {
      for (Segment s : tcptest::Split(piece.direction, piece.payload, 5, piece.micros)) {
        s.offset += piece.offset;
        segments.push_back(s);
      }
    }
    for (size_t i = 0; i + 1 < segments.size(); i += 6) std::swap(segments[i], segments[i + 1]);
    for (size_t i = 3; i < segments.size(); i += 5)
      segments.insert(segments.begin() + i, segments[i]);
    path_ = WriteFile(*dir_, "link.pcap", tcptest::TcpCapture(segments));
    tcptest::Link other;
    other.serverPort = 20701;
    WriteFile(*dir_, "other-port.pcap", tcptest::TcpCapture(segments, other));
    // The database for point names, as korvane-dbf exports it.
    ToolRun dump = RunTool(KORVANE_DBF_PATH, {"dump", SampleDatabase(), "-o", Database()});
    ASSERT_EQ(dump.exitCode, 0) << dump.err;
  }
  static std::string Database() { return dir_->path() + "/korvane.txt"; }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static ScratchDir* dir_;
  static std::string path_;
};
ScratchDir* TcpSession::dir_ = nullptr;
std::string TcpSession::path_;

TEST_F(TcpSession, TsharkShowsTheFramesAsTheDecoderDoes) {
  ToolRun names = RunTool(kDecode, {"--list-fields"});
  ASSERT_EQ(names.exitCode, 0);
  const std::vector<std::string> fields = Lines(names.out);
  std::vector<std::string> args = {"-T", "fields"};
  for (const std::string& name : fields) {
    args.push_back("-e");
    args.push_back(name);
  }
  ToolRun tshark = Tshark(*dir_, path_, args);
  ASSERT_EQ(tshark.exitCode, 0) << tshark.err;
  ToolRun decode = RunTool(kDecode, {"--fields", path_});
  ASSERT_EQ(decode.exitCode, 0) << decode.err;
  const auto seen = ValuesByField(tshark.out, fields.size());
  const auto expected = ValuesByField(decode.out, fields.size());
  for (size_t i = 0; i < fields.size(); ++i) EXPECT_EQ(seen[i], expected[i]) << fields[i];
  // What the comparison is about: requests and replies of both kinds, the
  // link acknowledgements, the alarm events, all framed well.
  const auto& byName = [&](const std::string& name) {
    return seen[std::find(fields.begin(), fields.end(), name) - fields.begin()];
  };
  const std::vector<std::string>& commands = byName("korvane.command_name");
  for (const char* kind : {"scan list", "write", "alarm event", "alarm ack", "read unit block"}) {
    EXPECT_NE(std::find(commands.begin(), commands.end(), kind), commands.end()) << kind;
  }
  for (const std::string& status : byName("korvane.status")) EXPECT_EQ(status, "good");
  EXPECT_GT(byName("korvane.status").size(), 20u);
}

TEST_F(TcpSession, EveryRequestIsLinkedToItsReply) {
  ToolRun tshark =
      Tshark(*dir_, path_,
             {"-2", "-o", "korvane.database:" + Database(), "-Y", "korvane", "-T", "fields", "-e",
              "frame.number", "-e", "korvane.request_in", "-e", "korvane.response_in", "-e",
              "korvane.time", "-e", "korvane.command_name"});
  ASSERT_EQ(tshark.exitCode, 0) << tshark.err;
  std::map<std::string, std::string> responseOf, requestOf;
  size_t replies = 0;
  for (const std::string& line : Lines(tshark.out)) {
    const std::vector<std::string> c = Split(line + "\t", '\t');
    ASSERT_GE(c.size(), 5u) << line;
    if (!c[2].empty()) responseOf[c[0]] = c[2];
    for (const std::string& request : Split(c[1], ',')) {
      requestOf[c[0]] = request;
      ++replies;
    }
    for (const std::string& t : Split(c[3], ',')) {
      EXPECT_GT(std::stod(t), 0.0) << line;
      EXPECT_LT(std::stod(t), 1.0) << line;
    }
  }
  EXPECT_GE(replies, 5u) << tshark.out;
  // Nothing unanswered, resent or damaged on this line.
  ToolRun faults = Tshark(*dir_, path_,
                          {"-2", "-Y",
                           "korvane.unanswered || korvane.resend || korvane.unpaired_dle || "
                           "korvane.bad_checksum.expert"});
  ASSERT_EQ(faults.exitCode, 0) << faults.err;
  EXPECT_EQ(faults.out, "");
  // Both ways round: the request names the frame of its reply, and the
  // reply that request.
  for (const auto& [reply, request] : requestOf) EXPECT_EQ(responseOf[request], reply) << request;
  for (const auto& [request, reply] : responseOf) EXPECT_EQ(requestOf[reply], request) << reply;
}

TEST_F(TcpSession, PointNamesComeFromTheDatabase) {
  const std::string db = Database();
  ToolRun tshark =
      Tshark(*dir_, path_,
             {"-o", "korvane.database:" + db, "-Y", "korvane.command_name == \"write\"", "-T",
              "fields", "-e", "korvane.point", "-e", "korvane.name"});
  ASSERT_EQ(tshark.exitCode, 0) << tshark.err;
  // The write and the unit's acknowledgement of it.
  EXPECT_EQ(Lines(tshark.out), (std::vector<std::string>{"[1]01.1\tSP1.1", "[1]01.1\tSP1.1"}));
  ToolRun scan = Tshark(*dir_, path_,
                        {"-o", "korvane.database:" + db, "-Y", "korvane.scan.point", "-T", "fields",
                         "-e", "korvane.scan.name", "-e", "_ws.col.Info"});
  ASSERT_EQ(scan.exitCode, 0) << scan.err;
  ASSERT_FALSE(Lines(scan.out).empty());
  // The names in the field and in the Info column.
  for (const std::string& line : Lines(scan.out)) {
    EXPECT_EQ(line.substr(0, 12), "TX1.0,SP1.0\t") << line;
    EXPECT_NE(line.find("out scan list 0:10 -> 1:5 seq "), std::string::npos) << line;
    EXPECT_EQ(line.substr(line.size() - 12), " TX1.0 SP1.0") << line;
  }
}

TEST_F(TcpSession, AnotherPortByPreferenceOrDecodeAs) {
  // The same segments with the units' side on port 20701: not decoded
  // unless the preference or Decode As names the port.
  ToolRun count =
      Tshark(*dir_, path_, {"-Y", "korvane.type == 2", "-T", "fields", "-e", "frame.number"});
  const size_t packets = Lines(count.out).size();
  ASSERT_GT(packets, 5u);
  const struct {
    std::vector<std::string> args;
    size_t packets;
  } cases[] = {
      {{}, 0},
      {{"-o", "korvane.tcp_port:20701"}, packets},
      {{"-d", "tcp.port==20701,korvane"}, packets},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    for (const char* a : {"-Y", "korvane.type == 2", "-T", "fields", "-e", "frame.number"}) {
      args.push_back(a);
    }
    ToolRun run = Tshark(*dir_, dir_->path() + "/other-port.pcap", args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Lines(run.out).size(), c.packets) << (c.args.empty() ? "default" : c.args[0]);
  }
}

}  // namespace

namespace {

// A data packet from its fields: 0:10 is the driver, 1:5 the unit.
Bytes Packet(bool fromDriver, uint8_t sequence, uint8_t mode, uint8_t command, uint8_t continuation,
             uint8_t index, uint8_t group, uint8_t sub, const Bytes& data) {
  const Bytes driver = {0x0A, 0x00}, unit = {0x85, 0x80};
  Bytes p = {2, sequence, static_cast<uint8_t>(13 + data.size()), 0x41, 0};
  const Bytes& to = fromDriver ? unit : driver;
  const Bytes& from = fromDriver ? driver : unit;
  p.insert(p.end(), to.begin(), to.end());
  p.insert(p.end(), from.begin(), from.end());
  for (uint8_t b : {uint8_t{0}, mode, command, continuation, index, group, sub}) p.push_back(b);
  p.insert(p.end(), data.begin(), data.end());
  return korvane_decode::FrameOf(p);
}

Bytes Ack(uint8_t sequence) { return korvane_decode::FrameOf(Bytes{6, sequence}); }

// The line of a unit that fails in every way the dissector reports, one
// frame a segment but the long reply, which spans three:
//   read SP1.2, seq 17, sent three times 5 s apart, never answered
//   read block 1 (sub-index 255), seq 18: a reply with a bad checksum, the
//     read sent again, the reply of 150 bytes in two packets 0.2 s later
//   noise with an unpaired 0x10 from the unit
class FaultLine : public ::testing::Test {
 protected:
  void SetUp() override {
    const Bytes read1 = Packet(true, 17, 1, 0x6B, 0x80, 1, 0, 2, {});
    const Bytes read2 = Packet(true, 18, 1, 0x6B, 0x80, 1, 0, 0xFF, {});
    Bytes damaged = Packet(false, 18, 3, 0x6B, 0x80, 1, 0, 0xFF, Bytes(20, 0x21));
    damaged[damaged.size() - 3] ^= 0x01;  // the checksum
    Bytes data(150);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
    const Bytes first =
        Packet(false, 19, 3, 0x6B, 0x81, 1, 0, 0xFF, Bytes(data.begin(), data.begin() + 111));
    const Bytes second =
        Packet(false, 20, 3, 0x6B, 0x00, 1, 0, 0xFF, Bytes(data.begin() + 111, data.end()));
    const Bytes unpaired = {0x10, 0x1F, 0x02, 0x10, 0x05, 0x10, 0x17};
    size_t at[2] = {0, 0};
    const auto send = [&](Direction d, const Bytes& bytes, uint32_t ms, size_t pieces = 1) {
      const size_t most = (bytes.size() + pieces - 1) / pieces;
      for (Segment s : tcptest::Split(d, bytes, most, ms * 1000)) {
        s.offset += at[static_cast<int>(d)];
        segments_.push_back(s);
      }
      at[static_cast<int>(d)] += bytes.size();
    };
    send(Direction::Out, read1, 0);
    send(Direction::Out, read1, 5000);
    send(Direction::Out, read1, 10000);
    send(Direction::Out, read2, 15000);
    send(Direction::In, Ack(18), 15010);
    send(Direction::In, damaged, 15100);
    send(Direction::Out, read2, 20000);
    send(Direction::In, Ack(18), 20010);
    send(Direction::In, first, 20150, 3);
    send(Direction::Out, Ack(19), 20160);
    send(Direction::In, second, 20200);
    send(Direction::Out, Ack(20), 20210);
    send(Direction::In, unpaired, 21000);
    path_ = WriteFile(dir_, "faults.pcap", tcptest::TcpCapture(segments_));
  }
  ScratchDir dir_;
  std::vector<Segment> segments_;
  std::string path_;
};

TEST_F(FaultLine, TsharkReportsEveryFault) {
  ToolRun run = Tshark(dir_, path_,
                       {"-2",
                        "-Y",
                        "korvane",
                        "-T",
                        "fields",
                        "-E",
                        "aggregator=|",
                        "-e",
                        "frame.number",
                        "-e",
                        "korvane.seq",
                        "-e",
                        "korvane.request_in",
                        "-e",
                        "korvane.response_in",
                        "-e",
                        "korvane.time",
                        "-e",
                        "korvane.resend_of",
                        "-e",
                        "korvane.message.packets",
                        "-e",
                        "korvane.message.length",
                        "-e",
                        "korvane.status",
                        "-e",
                        "_ws.expert.message"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Frames 1-3 are the handshake; then one packet a segment in the order
  // sent, the long reply's first packet in packets 12-14. The reply links to
  // the request of frame 7 and counts from its resend in frame 10.
  EXPECT_EQ(Lines(run.out),
            (std::vector<std::string>{
                "4\t17\t\t\t\t\t\t\tgood\tNo reply to this request",
                "5\t17\t\t\t\t4\t\t\tgood\tResend of the request in frame 4",
                "6\t17\t\t\t\t4\t\t\tgood\tResend of the request in frame 4",
                "7\t18\t\t16\t\t\t\t\tgood\t",
                "8\t18\t\t\t\t\t\t\tgood\t",
                "9\t18\t\t\t\t\t\t\tbad checksum\tBad checksum",
                "10\t18\t\t\t\t7\t\t\tgood\tResend of the request in frame 7",
                "11\t18\t\t\t\t\t\t\tgood\t",
                "14\t19\t\t\t\t\t\t\tgood\t",
                "15\t19\t\t\t\t\t\t\tgood\t",
                "16\t20\t7\t\t0.200000000\t\t2\t150\tgood\t",
                "17\t20\t\t\t\t\t\t\tgood\t",
                // The 0x10 0x05 ends the frame; the end marker after it is
                // noise.
                "18\t\t\t\t\t\t\t\tdamaged|noise\tA 0x10 followed by 0x05, neither 0x10 nor the "
                "end code",
            }))
      << run.out;
  // The message's data is the two packets' data in order.
  ToolRun data =
      Tshark(dir_, path_,
             {"-2", "-Y", "korvane.message.data", "-T", "fields", "-e", "korvane.message.data"});
  std::string hex;
  for (int i = 0; i < 150; ++i) hex += korvane_decode::Hex(Bytes{static_cast<uint8_t>(i)});
  for (char& c : hex) c = static_cast<char>(std::tolower(c));
  EXPECT_EQ(data.out, hex + "\n");
}

TEST_F(FaultLine, TheDecoderReadsTheSameFrames) {
  ToolRun decode =
      RunTool(kDecode, {"--fields", "-e", "korvane.seq", "-e", "korvane.status", path_});
  ASSERT_EQ(decode.exitCode, 0) << decode.err;
  EXPECT_EQ(decode.out,
            "17\tgood\n17\tgood\n17\tgood\n18\tgood\n18\tgood\n18\tbad checksum\n18\tgood\n"
            "18\tgood\n19\tgood\n19\tgood\n20\tgood\n20\tgood\n\tdamaged\n\tnoise\n");
}

}  // namespace
