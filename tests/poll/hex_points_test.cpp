// Hex points: the raw record of a parameter without a conversion (data
// types 7, 8, 10-15), as the unit's reply carried it, read singly, in a
// scan list and from a whole block.
#include "poll_fixture.h"

namespace polltest {
namespace {

std::string RawConfig(const ScratchDir& dir) {
  Json config = {
      {"database", SampleDatabase()},
      {"units", Json::array({{{"address", "1:5"},
                              {"groups", 3},
                              {"points",
                               {{"4.0.0", {{"raw", "10 27 00 00"}}},
                                {"4.0.1", {{"raw", "2A 00"}}},
                                {"1.0.0", 21.5}}}}})},
  };
  return dir.Write("raw.json", config.dump());
}

TEST(HexPoints, RawRecordsSinglyInScanListsAndFromBlocks) {
  ScratchDir dir;
  const std::string sim = "sim:" + RawConfig(dir);
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> lines;  // each somewhere in the output
  } cases[] = {
      // Data types 7 and 8 read as hex without a type; a type may still ask.
      {{"1:5", "[4]01.0", "[4]01.1", "[4]01.0:int"},
       {"read 1:5 [4]01.0 hex = 10 27 00 00 ok", "read 1:5 [4]01.1 hex = 2A 00 ok",
        "read 1:5 [4]01.0 int = 0 ok"}},
      {{"-s", "1:5", "[4]01.0", "[4]01.1", "SP1.0:hex"},
       {"read 1:5 [4]01.0 hex [s] = 10 27 00 00 ok", "read 1:5 [4]01.1 hex [s] = 2A 00 ok",
        "read 1:5 SP1.0 hex [s] = 00 B0 02 00 00 ok"}},
      // With six texts the reply takes two packets (115 data bytes). Each new
      // scan-list point goes first in the list, so the raw records come last,
      // the 4-byte one wholly in the second packet.
      {{"-s", "1:5", "[4]01.0", "[4]01.1", "TX1.0", "TX1.1", "TX2.0", "TX2.1", "TX3.0", "TX3.1"},
       {"read 1:5 [4]01.0 hex [s] = 10 27 00 00 ok", "read 1:5 [4]01.1 hex [s] = 2A 00 ok"}},
      {{"-b", "1:5", "[4]01.1", "[4]01.0"},
       {"read 1:5 [4]01.1 hex [b] = 2A 00 ok", "read 1:5 [4]01.0 hex [b] = 10 27 00 00 ok"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--speed", "0", "--db", SampleDatabase(), "--port", sim};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ToolRun run = RunTool(PollPath(), args);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    for (const std::string& line : c.lines) {
      EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
    }
  }
}

TEST(HexPoints, ScriptValuesAreTextAndWritesAreRefused) {
  ScratchDir dir;
  ToolRun run = RunTool(PollPath(),
                        {"--speed", "0", "--db", SampleDatabase(), "--port",
                         "sim:" + RawConfig(dir), "--script", "-"},
                        "open\nunit 1:5\nread 1:5 [4]01.0 hex\nwrite 1:5 [4]01.0 hex 01\nclose\n");
  std::vector<Json> a = JsonLines(run.out);
  ASSERT_EQ(a.size(), 5u) << run.out;
  EXPECT_EQ(a[2]["value"], "10 27 00 00");
  EXPECT_EQ(a[3]["status"], "error");
  EXPECT_NE(a[3]["error"].get<std::string>().find("read only"), std::string::npos) << a[3];
}

}  // namespace
}  // namespace polltest
