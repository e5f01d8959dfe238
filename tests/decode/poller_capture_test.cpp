// korvane-poll's own capture (--pcap) and its trace through the frame
// decoder, on the in-process simulator in virtual time.
#include <fstream>
#include <sstream>

#include "poll_fixture.h"

namespace {

using polltest::ScratchDir;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(PollerCapture, EveryFrameBothWaysAndTheTraceDecoded) {
  ScratchDir dir;
  const std::string pcap = dir.path() + "/poll.pcap";
  const std::string trace = dir.path() + "/trace.txt";
  ToolRun run = polltest::RunPoll(dir, {"--pcap", pcap, "--trace", "0", "--trace-file", trace, "-s",
                                        "1:5", "SP1.0:real", "TX1.0", "SP1.1:real=19.5"});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

  // The unit block read opens the bus: the unit acknowledges it, answers,
  // and the driver acknowledges the answer, each with its sequence number.
  ToolRun fields =
      RunTool(KORVANE_DECODE_PATH,
              {"--fields", "-e", "korvane.direction", "-e", "korvane.type", "-e", "korvane.seq",
               "-e", "korvane.command_name", "-e", "korvane.mode", pcap});
  ASSERT_EQ(fields.exitCode, 0) << fields.err;
  const std::vector<std::string> frames = Lines(fields.out);
  ASSERT_GE(frames.size(), 4u) << fields.out;
  EXPECT_EQ(frames[0], "0\t2\t17\tread unit block\t1");
  EXPECT_EQ(frames[1], "1\t6\t17\t\t");
  EXPECT_EQ(frames[2], "1\t2\t17\tread unit block\t3");
  EXPECT_EQ(frames[3], "0\t6\t17\t\t");
  bool scan = false, write = false;
  for (const std::string& f : frames) {
    scan = scan || f.find("\tscan list\t1") != std::string::npos;
    write = write || f.find("\twrite\t0") != std::string::npos;
  }
  EXPECT_TRUE(scan && write) << fields.out;

  // tshark with the dissector reads the poller's capture as korvane-decode does.
  std::vector<std::string> args = {"HOME=" + dir.path(),
                                   KORVANE_TSHARK,
                                   "-X",
                                   "lua_script:" KORVANE_DISSECTOR,
                                   "-r",
                                   pcap,
                                   "-T",
                                   "fields"};
  ToolRun names = RunTool(KORVANE_DECODE_PATH, {"--list-fields"});
  for (const std::string& name : Lines(names.out)) {
    args.push_back("-e");
    args.push_back(name);
  }
  ToolRun tshark = RunTool("/usr/bin/env", args);
  ASSERT_EQ(tshark.exitCode, 0) << tshark.err;
  EXPECT_EQ(tshark.out, RunTool(KORVANE_DECODE_PATH, {"--fields", pcap}).out);

  // The trace: each text with its bytes and the frame they hold in words;
  // the received frames, which the driver shows undoubled, too.
  std::ifstream in(trace);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find(" out Driver request to: 001:005 | 10 1F 02 11 0D 41 00 85 80 0A 00 00 "
                            "01 72 80 FF FF FF 5C 10 17 | read unit block 0:10 -> 1:5* seq 17 "),
            std::string::npos)
      << text.str();
  EXPECT_NE(text.str().find(" in Packet from korvane: 001:005 | 10 1F 02 11 "), std::string::npos);
  EXPECT_NE(text.str().find("| read unit block reply 1:5* -> 0:10 seq 17 "), std::string::npos);
  EXPECT_NE(text.str().find("| write 0:10 -> 1:5* seq "), std::string::npos);
  EXPECT_NE(text.str().find("1/0.1: SP1.1 = 19.50"), std::string::npos) << text.str();
  // korvane-decode reads the trace file back.
  ToolRun decoded = RunTool(KORVANE_DECODE_PATH, {"--db", polltest::SampleDatabase(), trace});
  EXPECT_NE(decoded.out.find(" in  scan list reply 1:5* -> 0:10 "), std::string::npos)
      << decoded.out;
}

TEST(PollerCapture, JsonTraceCarriesTheDecodedFrame) {
  ScratchDir dir;
  ToolRun run =
      polltest::RunPoll(dir, {"--format", "json", "--trace", "1", "1:5", "SP1.1:real=19.5"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  bool seen = false;
  for (const std::string& line : Lines(run.err)) {
    if (line.empty() || line[0] != '{') continue;
    const polltest::Json j = polltest::Json::parse(line, nullptr, false);
    if (j.is_discarded() || !j.contains("decoded")) continue;
    seen = seen || j["decoded"].get<std::string>().find("write 0:10 -> 1:5* seq ") == 0;
  }
  EXPECT_TRUE(seen) << run.err;
}

TEST(PollerCapture, ACaptureThatCannotBeWrittenIsASetUpFailure) {
  ScratchDir dir;
  ToolRun run =
      polltest::RunPoll(dir, {"--pcap", dir.path() + "/no/such/dir/x.pcap", "1:5", "SP1.0:real"});
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_NE(run.err.find("cannot write the capture"), std::string::npos) << run.err;
}

}  // namespace
