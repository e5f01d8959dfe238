// A capture made by korvane-sim --pcap while korvane-poll reads a scan list,
// writes and takes alarm events over TCP; korvane-decode describes it, and
// the Wireshark dissector run by tshark shows every field of every frame as
// korvane-decode --fields prints it.
#include <signal.h>

#include <set>
#include <sstream>

#include "poll_fixture.h"

namespace {

using polltest::SampleDatabase;
using polltest::ScratchDir;

const std::string kDecode = KORVANE_DECODE_PATH;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The capture of one session, made once for the tests of this file.
class Capture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchDir;
    path_ = dir_->path() + "/bus.pcap";
    Background sim(KORVANE_SIM_PATH,
                   {"--config", polltest::SimulatorConfig(*dir_, true), "--db", SampleDatabase(),
                    "--listen", "127.0.0.1:0", "--no-stdin", "--pcap", path_});
    std::string seen;
    ASSERT_TRUE(sim.WaitForLine("listening on 127.0.0.1:", &seen)) << seen;
    const size_t at = seen.find("listening on 127.0.0.1:") + 23;
    const std::string port =
        "tcp:127.0.0.1:" + seen.substr(at, seen.find_first_not_of("0123456789", at) - at);
    // 3:17 ramps a setpoint across its dead band: an alarm event every second.
    ToolRun poll =
        RunTool(polltest::PollPath(), {"--db", SampleDatabase(), "--port", port, "--script", "-"},
                "open\nunit 1:5\nunit 3:17\n"
                "read 1:5 SP1.0 real s &\nread 1:5 TX1.0 text s &\nsync\n"
                "write 1:5 SP1.1 real 19.5\nread 3:17 SP1.1 real\nwait 2500\nclose\n");
    ASSERT_EQ(poll.exitCode, 0) << poll.out << poll.err;
    sim.Stop(SIGTERM);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static ScratchDir* dir_;
  static std::string path_;
};
ScratchDir* Capture::dir_ = nullptr;
std::string Capture::path_;

TEST_F(Capture, KorvaneDecodeDescribesItWithTheDatabase) {
  ToolRun run = RunTool(kDecode, {"--db", SampleDatabase(), path_});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  bool scan = false, reply = false, write = false, alarm = false;
  for (const std::string& line : Lines(run.out)) {
    scan = scan || (line.find(" out scan list 0:10 -> 1:5* ") != std::string::npos &&
                    line.find(": 2 points ") != std::string::npos);
    reply = reply || (line.find(" in  scan list reply 1:5* -> 0:10 ") != std::string::npos &&
                      line.find("SP1.0 = 21.50") != std::string::npos &&
                      line.find("TX1.0 = \"Boiler room\"") != std::string::npos);
    write = write || (line.find(" out write 0:10 -> 1:5* ") != std::string::npos &&
                      line.find("1/0.1: SP1.1 = 19.50") != std::string::npos);
    alarm = alarm ||
            (line.find(" in  alarm event 3:17* -> 0:10 ") != std::string::npos &&
             line.find("1 records, value change SP1.1 at 2024-05-01T12:00:") != std::string::npos);
  }
  EXPECT_TRUE(scan && reply && write && alarm) << run.out;
}

TEST_F(Capture, TsharkWithTheDissectorShowsTheSameFields) {
  ToolRun names = RunTool(kDecode, {"--list-fields"});
  ASSERT_EQ(names.exitCode, 0);
  // tshark keeps its settings under HOME; the test's own directory serves.
  std::vector<std::string> args = {"HOME=" + dir_->path(),
                                   KORVANE_TSHARK,
                                   "-X",
                                   "lua_script:" KORVANE_DISSECTOR,
                                   "-r",
                                   path_,
                                   "-T",
                                   "fields"};
  for (const std::string& name : Lines(names.out)) {
    args.push_back("-e");
    args.push_back(name);
  }
  ToolRun tshark = RunTool("/usr/bin/env", args);
  ASSERT_EQ(tshark.exitCode, 0) << tshark.err;
  ToolRun decode = RunTool(kDecode, {"--fields", path_});
  ASSERT_EQ(decode.exitCode, 0) << decode.err;
  EXPECT_EQ(Lines(tshark.out), Lines(decode.out));

  // The capture holds what the comparison is about: a scan list, its reply,
  // a write and an alarm event (and the link acknowledgements between).
  ToolRun kinds = RunTool(kDecode, {"--fields", "-e", "korvane.command_name", "-e", "korvane.mode",
                                    "-e", "korvane.type", path_});
  std::set<std::string> seen;
  for (const std::string& line : Lines(kinds.out)) seen.insert(line);
  for (const char* kind : {"scan list\t1\t2", "scan list\t3\t2", "write\t0\t2", "alarm event\t0\t2",
                           "alarm ack\t3\t2", "\t\t6"}) {
    EXPECT_TRUE(seen.count(kind)) << kind << "\n" << kinds.out;
  }
}

TEST_F(Capture, TsharkFiltersByTheDissectorsFields) {
  ToolRun tshark =
      RunTool("/usr/bin/env",
              {"HOME=" + dir_->path(), KORVANE_TSHARK, "-X", "lua_script:" KORVANE_DISSECTOR, "-r",
               path_, "-Y", "korvane.command == 0x74 && korvane.mode == 1", "-T", "fields", "-e",
               "korvane.scan.point", "-e", "_ws.col.Info"});
  ASSERT_EQ(tshark.exitCode, 0) << tshark.err;
  const std::vector<std::string> lines = Lines(tshark.out);
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) {
    EXPECT_EQ(line.substr(0, line.find(" seq ")), "[3]01.0,[1]01.0\tout scan list 0:10 -> 1:5")
        << line;
  }
}

}  // namespace
