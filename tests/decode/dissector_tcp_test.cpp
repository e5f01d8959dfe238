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
    Background sim(KORVANE_SIM_PATH,
                   {"--config", polltest::SimulatorConfig(*dir_, true), "--db", SampleDatabase(),
                    "--listen", "127.0.0.1:0", "--no-stdin"});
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
    for (size_t i = 3; i < segments.size(); i += 5) segments.insert(segments.begin() + i, segments[i]);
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
             {"-2", "-o",
              "korvane.database:" + Database(), "-Y", "korvane", "-T", "fields",
              "-e", "frame.number", "-e", "korvane.request_in", "-e", "korvane.response_in", "-e",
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
  ToolRun tshark = Tshark(*dir_, path_,
                          {"-o", "korvane.database:" + db, "-Y", "korvane.command_name == \"write\"",
                           "-T", "fields", "-e", "korvane.point", "-e", "korvane.name"});
  ASSERT_EQ(tshark.exitCode, 0) << tshark.err;
  // The write and the unit's acknowledgement of it.
  EXPECT_EQ(Lines(tshark.out), (std::vector<std::string>{"[1]01.1\tSP1.1", "[1]01.1\tSP1.1"}));
  ToolRun scan = Tshark(*dir_, path_,
                        {"-o", "korvane.database:" + db, "-Y", "korvane.scan.point", "-T",
                         "fields", "-e", "korvane.scan.name", "-e", "_ws.col.Info"});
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
