// Parameter sets: dump a unit of the in-process simulator, restore the set
// into a unit whose values have changed, and the set read back after the
// restore is the first one; a dry run sends no write; a set of another
// database or unit type is refused unless forced.
#include <korvane_decode/pcap.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "parameter_set/parameter_write.h"
#include "parameter_set/sha256.h"
#include "poll_fixture.h"

namespace polltest {
namespace {

// Unit 1:5 with a value of every kind the sample database has; the changed
// configuration is the same unit with other values, and, with counter, a
// raw counter changed too, which no write can set, and the unit's name in
// its own block, which restore does not write.
Json Unit(bool changed, bool counter) {
  return {{"address", "1:5"},
          {"points",
           {{"1.0.0", changed ? 23.75 : 21.5},
            {"1.0.1", 20.0},
            {"1.0.2", {{"value", changed ? "07:45" : "06:30"}, {"encoding", "minutes"}}},
            {"1.0.5", {{"value", changed ? 45 : 300}, {"encoding", "integer"}}},
            {"2.0.0", changed},
            {"2.0.3", changed ? "2024-06-02T08:15:00Z" : "2024-04-30T08:15:00Z"},
            {"3.0.0", changed ? "Attic" : "Boiler room"},
            {"4.0.0", {{"raw", counter ? "01 02 03 04" : "10 27 00 00"}}},
            {"12.0.0", changed ? -3.1 : 18.25},
            {"128.255.0", counter ? "KV-HC 210" : "KV-HC 200"},
            {"128.255.1", 2.6}}}};
}

std::string Config(const ScratchDir& dir, bool changed, bool counter = false) {
  Json config = {{"database", SampleDatabase()},
                 {"startTime", "2024-05-01T12:00:00Z"},
                 {"units", Json::array({Unit(changed, counter), {{"address", "2:7g"}}})}};
  return dir.Write(
      std::string(changed ? "changed" : "original") + (counter ? "-counter" : "") + ".json",
      config.dump(2));
}

ToolRun Poll(const ScratchDir& dir, bool changed, std::vector<std::string> args,
             bool counter = false) {
  std::vector<std::string> all = {
      "--speed", "0", "--db", SampleDatabase(), "--port", "sim:" + Config(dir, changed, counter)};
  all.insert(all.end(), args.begin(), args.end());
  return RunTool(PollPath(), all);
}

Json ReadJson(const std::string& path) {
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return Json::parse(text, nullptr, false);
}

// "SP1.0 text 21.50 | 00 B0 02 00 00": each point of a set in one line.
std::vector<std::string> PointLines(const Json& set) {
  std::vector<std::string> lines;
  for (const Json& p : set["points"]) {
    lines.push_back(p.value("point", "") + " " + p.value("type", "") + " " + p.value("text", "") +
                    " | " + p.value("raw", "") + " " + p.value("status", ""));
  }
  return lines;
}

const std::vector<std::string> kOriginalPoints = {
    "UNIT1.0 text KV-HC 200 | 4B 56 2D 48 43 20 32 30 30 00 00 00 00 00 00 00 00 00 ok",
    "UNIT1.1 text 2.59 | 00 53 00 00 00 ok",
    "UNIT1.2 text 1970-01-01 | 00 00 00 00 00 ok",
    "UNIT1.3 text 00:00 | 00 00 00 00 00 ok",
    "UNIT1.4 text 0.00 | 00 00 00 ok",
    "SP1.0 text 21.50 | 00 B0 02 00 00 ok",
    "SP1.1 text 20.00 | 00 80 02 00 00 ok",
    "SP1.2 text 06:30 | 14 86 01 ok",
    "SP1.3 text 0.00 | 00 00 00 ok",
    "SP1.4 text 0.00 | 00 00 00 00 00 00 00 00 ok",
    "SP1.5 int 300 | 04 2C 01 00 00 ok",
    "AL1.0 digital 0 | 00 00 00 00 00 00 ok",
    "AL1.1 digital 0 | 00 00 00 ok",
    "AL1.2 digital 0 | 00 00 ok",
    "AL1.3 text 2024-04-30 | 84 A8 30 66 00 ok",
    "AL1.4 text 00:00 | 00 00 00 00 00 ok",
    "TX1.0 text Boiler room | 42 6F 69 6C 65 72 20 72 6F 6F 6D 00 00 00 00 00 00 00 ok",
    "TX1.1 text  | 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ok",
    "[4]01.0 hex 10 27 00 00 | 10 27 00 00 ok",
    "[4]01.1 hex 00 00 | 00 00 ok",
    "[4]01.2 hex  |  ok",
    "AB1.0 text 18.25 | 00 00 00 00 48 02 00 00 ok",
    "AB1.1 digital 0 | 00 00 00 00 00 00 ok",
    "AB1.2 digital 0 | 00 00 ok",
};

// The read and write packets the driver sent, from a --pcap capture.
struct Sent {
  int reads = 0;
  int writes = 0;
};
Sent SentPackets(const std::string& capture) {
  std::ifstream file(capture, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
  std::string error;
  const auto frames = korvane_decode::ReadPcap(bytes, &error);
  EXPECT_TRUE(frames) << capture << ": " << error;
  Sent sent;
  if (!frames) return sent;
  for (const auto& captured : *frames) {
    const korvane_decode::Frame f = korvane_decode::DecodeFrame(captured.raw);
    if (!f.IsPacket() || captured.capture.direction != korvane_decode::Direction::Out) continue;
    const std::string kind = korvane_decode::ClassName(f.command);
    sent.reads += kind == "read";
    sent.writes += kind == "write";
  }
  return sent;
}

TEST(ParameterSet, DumpChangeRestoreAndTheSetReadBackIsTheFirst) {
  ScratchDir dir;
  const std::string first = dir.path() + "/first.json";
  const std::string after = dir.path() + "/after.json";
  ToolRun dump = Poll(dir, false, {"dump", "1:5", "--output", first});
  ASSERT_EQ(dump.exitCode, 0) << dump.out << dump.err;
  // No failed read; the one group of each index is counted.
  std::istringstream lines(dump.out);
  std::string line;
  std::string counts;
  while (std::getline(lines, line)) counts += line.substr(line.find(' ') + 1) + "\n";
  EXPECT_EQ(counts,
            "groups 1:5 = 1 \"index 1: 1 group read, group 2 is undefined\" ok\n"
            "groups 1:5 = 1 \"index 2: 1 group read, group 2 is undefined\" ok\n"
            "groups 1:5 = 1 \"index 3: 1 group read, group 2 is undefined\" ok\n"
            "groups 1:5 = 1 \"index 4: 1 group read, group 2 is undefined\" ok\n"
            "groups 1:5 = 1 \"index 12: 1 group read, group 2 is undefined\" ok\n");
  const Json set = ReadJson(first);
  ASSERT_TRUE(set.is_object()) << first;
  EXPECT_EQ(set["format"], "korvane-parameter-set");
  EXPECT_EQ(set["version"], 1);
  EXPECT_EQ(set["unit"], "1:5");
  EXPECT_EQ(set["unitType"], 0);
  EXPECT_EQ(set["database"]["file"], "korvane.dbf");
  EXPECT_EQ(set["database"]["sha256"].get<std::string>().size(), 64u);
  EXPECT_EQ(PointLines(set), kOriginalPoints);

  // The same unit with other values: the differences are written, and the
  // set read back after the writes is the first one.
  ToolRun restore = Poll(dir, true, {"--format", "json", "restore", first, "--output", after});
  EXPECT_EQ(restore.exitCode, 0) << restore.out << restore.err;
  const std::vector<Json> records = JsonLines(restore.out);
  std::vector<std::string> differences;
  for (const Json& d : WithOp(records, "differs")) {
    differences.push_back(d["point"].get<std::string>() + ": " + d["current"].get<std::string>() +
                          " -> " + d["wanted"].get<std::string>() + ", " +
                          d["action"].get<std::string>());
  }
  EXPECT_EQ(differences, (std::vector<std::string>{
                             "SP1.0: 23.75 -> 21.50, write",
                             "SP1.2: 07:45 -> 06:30, write",
                             "SP1.5: 45 -> 300, write",
                             "AL1.0: 1 -> 0, write",
                             "AL1.3: 2024-06-02 -> 2024-04-30, write",
                             "TX1.0: Attic -> Boiler room, write",
                             "AB1.0: -3.09 -> 18.25, write",
                         }));
  std::vector<std::string> writes;
  for (const Json& w : WithOp(records, "write")) {
    writes.push_back(w["point"].get<std::string>() + " " + w["type"].get<std::string>() + " " +
                     w["written"].get<std::string>() + " " + w["status"].get<std::string>() + " " +
                     w.value("readBack", "-"));
  }
  EXPECT_EQ(writes, (std::vector<std::string>{
                        "SP1.0 real 21.50 ok 21.50",
                        "SP1.2 long 06:30 ok 06:30",
                        "SP1.5 long 300 ok 300",
                        "AL1.0 digital 0 ok 0",
                        "AL1.3 text 2024-04-30 ok 2024-04-30",
                        "TX1.0 text Boiler room ok Boiler room",
                        "AB1.0 real 18.25 ok 18.25",
                    }));
  const std::vector<Json> summary = WithOp(records, "restore");
  ASSERT_EQ(summary.size(), 1u) << restore.out;
  EXPECT_EQ(summary[0]["points"], 24);
  EXPECT_EQ(summary[0]["same"], 17);
  EXPECT_EQ(summary[0]["written"], 7);
  EXPECT_EQ(summary[0]["failed"], 0);
  EXPECT_EQ(summary[0]["unwritable"], 0);
  EXPECT_EQ(summary[0]["status"], "ok");

  const Json back = ReadJson(after);
  ASSERT_TRUE(back.is_object()) << after;
  EXPECT_EQ(back["points"], set["points"]);
  EXPECT_EQ(back["database"], set["database"]);
  EXPECT_EQ(back["unit"], set["unit"]);
}

TEST(ParameterSet, ADifferenceNoWriteCanSetFailsTheRestore) {
  ScratchDir dir;
  const std::string first = dir.path() + "/first.json";
  ASSERT_EQ(Poll(dir, false, {"dump", "1:5", "4", "--output", first}).exitCode, 0);
  ToolRun restore = Poll(dir, false, {"--format", "json", "restore", first}, true);
  EXPECT_EQ(restore.exitCode, 1) << restore.out << restore.err;
  const std::vector<Json> records = JsonLines(restore.out);
  std::vector<std::string> differences;
  for (const Json& d : WithOp(records, "differs")) {
    differences.push_back(d["point"].get<std::string>() + ": " +
                          d["currentRaw"].get<std::string>() + " -> " +
                          d["wantedRaw"].get<std::string>() + ", " +
                          d["action"].get<std::string>() + ": " + d["reason"].get<std::string>());
  }
  EXPECT_EQ(differences,
            (std::vector<std::string>{
                "UNIT1.0: 4B 56 2D 48 43 20 32 31 30 00 00 00 00 00 00 00 00 00 -> 4B 56 2D 48 43 "
                "20 32 30 30 00 00 00 00 00 00 00 00 00, skip: the unit block (index 128) is not "
                "written by restore",
                "[4]01.0: 01 02 03 04 -> 10 27 00 00, unwritable: data type 7 has no write "
                "conversion",
            }));
  EXPECT_TRUE(WithOp(records, "write").empty()) << restore.out;
  ASSERT_EQ(WithOp(records, "restore").size(), 1u);
  const Json summary = WithOp(records, "restore")[0];
  EXPECT_EQ(summary["skipped"], 1);
  EXPECT_EQ(summary["unwritable"], 1);
  EXPECT_EQ(summary["written"], 0);
  EXPECT_EQ(summary["status"], "failed");
}

TEST(ParameterSet, RestoreOfTheSameUnitWritesNothingAndSucceeds) {
  ScratchDir dir;
  const std::string first = dir.path() + "/first.json";
  ASSERT_EQ(Poll(dir, false, {"dump", "1:5", "3", "12/0", "--output", first}).exitCode, 0);
  const std::vector<std::string> lines = PointLines(ReadJson(first));
  // The unit block, then the blocks asked for.
  ASSERT_EQ(lines.size(), 5u + 2u + 3u);
  EXPECT_EQ(lines[5], kOriginalPoints[16]);
  EXPECT_EQ(lines[7], kOriginalPoints[21]);
  ToolRun restore = Poll(dir, false, {"restore", first});
  EXPECT_EQ(restore.exitCode, 0) << restore.out << restore.err;
  EXPECT_EQ(restore.out.substr(restore.out.find(' ') + 1),
            "restore 1:5 from " + first +
                ": 10 points, 10 the same, 0 written, 0 failed, 0 skipped, 0 unwritable, 0 not "
                "read ok\n");
}

TEST(ParameterSet, DryRunShowsTheDifferencesAndSendsNoWrite) {
  ScratchDir dir;
  const std::string first = dir.path() + "/first.json";
  const std::string capture = dir.path() + "/dry.pcap";
  ASSERT_EQ(Poll(dir, false, {"dump", "1:5", "1", "--output", first}).exitCode, 0);
  ToolRun dry = Poll(dir, true, {"--pcap", capture, "restore", first, "--dry-run"});
  EXPECT_EQ(dry.exitCode, 0) << dry.out << dry.err;
  std::vector<std::string> lines;
  std::istringstream in(dry.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line.substr(line.find(' ') + 1));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "differs 1:5 SP1.0: \"23.75\" -> \"21.50\", write (dry run: not written)",
                       "differs 1:5 SP1.2: \"07:45\" -> \"06:30\", write (dry run: not written)",
                       "differs 1:5 SP1.5: 45 -> 300, write (dry run: not written)",
                       "restore 1:5 from " + first +
                           ": 11 points, 8 the same, 3 to write (dry run: nothing written), 0 "
                           "skipped, 0 unwritable, 0 not read ok",
                   }));

  const Sent sent = SentPackets(capture);
  EXPECT_GT(sent.reads, 0);
  EXPECT_EQ(sent.writes, 0);
}

// A set whose raw record does not fit its data type was not read right: the
// whole set is refused before anything is sent, naming the point.
TEST(ParameterSet, ASetWithARecordThatCannotBeItsTypeIsRefusedWhole) {
  ScratchDir dir;
  const std::string first = dir.path() + "/first.json";
  ASSERT_EQ(Poll(dir, false, {"dump", "1:5", "1", "3", "--output", first}).exitCode, 0);
  const Json set = ReadJson(first);
  const struct {
    size_t point;  // in the set: the unit block's five, then SP1.0 .. SP1.5, TX1.0, TX1.1
    std::string raw;
    std::string said;
  } cases[] = {
      {6, "", "point 7 (SP1.1): the raw record is empty, a record of data type 3 has 5"},
      {7, "14 86 01 00",
       "point 8 (SP1.2): the raw record holds 4 bytes, a record of data type 5 "
       "has 3"},
      {11, "42 6F 69 6C 65 72 20 72 6F 6F 6D 00 00 00 00 00 00",
       "point 12 (TX1.0): the raw record holds 17 bytes, a record of data type 0 has 18"},
  };
  for (const auto& c : cases) {
    Json edited = set;
    edited["points"][c.point]["raw"] = c.raw;
    const std::string file = dir.Write("edited.json", edited.dump());
    const std::string capture = dir.path() + "/refused.pcap";
    ToolRun run = Poll(dir, true, {"--format", "json", "--pcap", capture, "restore", file});
    EXPECT_EQ(run.exitCode, 2) << c.said << "\n" << run.out << run.err;
    EXPECT_NE(run.out.find(c.said + "; nothing was written"), std::string::npos) << c.said << "\n"
                                                                                 << run.out;
    const std::vector<Json> records = JsonLines(run.out);
    EXPECT_TRUE(WithOp(records, "differs").empty()) << run.out;
    EXPECT_TRUE(WithOp(records, "write").empty()) << run.out;
    const Sent sent = SentPackets(capture);
    EXPECT_EQ(sent.reads + sent.writes, 0) << c.said;
  }
}

// A point is the same only when its value and its raw record both are: a
// set whose record is the unit's but whose value is not cannot say what to
// write, and the restore fails without writing it.
TEST(ParameterSet, ARecordThatIsTheUnitsWithAnotherValueIsNotTheSame) {
  ScratchDir dir;
  const std::string first = dir.path() + "/first.json";
  ASSERT_EQ(Poll(dir, false, {"dump", "1:5", "1", "--output", first}).exitCode, 0);
  Json edited = ReadJson(first);
  ASSERT_EQ(edited["points"][6]["point"], "SP1.1");
  ASSERT_EQ(edited["points"][6]["text"], "20.00");
  edited["points"][6]["text"] = "19.00";
  const std::string file = dir.Write("edited.json", edited.dump());
  ToolRun run = Poll(dir, false, {"--format", "json", "restore", file});
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  const std::vector<Json> records = JsonLines(run.out);
  const std::vector<Json> differences = WithOp(records, "differs");
  ASSERT_EQ(differences.size(), 1u) << run.out;
  EXPECT_EQ(differences[0]["point"], "SP1.1");
  EXPECT_EQ(differences[0]["current"], "20.00");
  EXPECT_EQ(differences[0]["wanted"], "19.00");
  EXPECT_EQ(differences[0]["action"], "unwritable");
  EXPECT_EQ(differences[0]["reason"],
            "the set's raw record is the unit's, its value is not: record and value of the set "
            "disagree");
  EXPECT_TRUE(WithOp(records, "write").empty()) << run.out;
  ASSERT_EQ(WithOp(records, "restore").size(), 1u) << run.out;
  EXPECT_EQ(WithOp(records, "restore")[0]["same"], 10);
  EXPECT_EQ(WithOp(records, "restore")[0]["status"], "failed");
}

// A write is good only when the unit reads back what was wanted: a setpoint
// that the plant moves on by itself after the write is reported failed.
TEST(ParameterSet, AWriteThatDoesNotReadBackFailsTheRestore) {
  ScratchDir dir;
  const std::string first = dir.path() + "/first.json";
  ASSERT_EQ(Poll(dir, false, {"dump", "1:5", "1", "--output", first}).exitCode, 0);
  Json moving = Unit(false, false);
  moving["points"]["1.0.1"] = {
      {"value", 10.0}, {"dynamics", {{"kind", "ramp"}, {"rate", 1.0}, {"min", 0}, {"max", 100}}}};
  const Json config = {{"database", SampleDatabase()},
                       {"startTime", "2024-05-01T12:00:00Z"},
                       {"units", Json::array({moving})}};
  const std::string sim = "sim:" + dir.Write("moving.json", config.dump());
  ToolRun run = RunTool(PollPath(), {"--speed", "0", "--db", SampleDatabase(), "--port", sim,
                                     "--format", "json", "restore", first});
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  const std::vector<Json> writes = WithOp(JsonLines(run.out), "write");
  ASSERT_EQ(writes.size(), 1u) << run.out;
  EXPECT_EQ(writes[0]["point"], "SP1.1");
  EXPECT_EQ(writes[0]["written"], "20.00");
  EXPECT_EQ(writes[0]["status"], "failed");
  EXPECT_EQ(writes[0]["error"].get<std::string>().rfind("written, but reads back \"2", 0), 0u)
      << writes[0];
  EXPECT_FALSE(writes[0].contains("readBack")) << writes[0];
}

// Two groups of every block: the scan lists' replies take several packets.
// The set of one unit restored into another unit with other values, and
// the second unit then reads back as the first.
TEST(ParameterSet, TwoGroupsRestoredIntoAnotherUnitReadBackAsTheSet) {
  ScratchDir dir;
  Json source = Unit(false, false);
  source["groups"] = 2;
  source["points"]["1.1.1"] = 19.0;
  source["points"]["3.1.1"] = "Basement";
  source["points"]["4.1.0"] = {{"raw", "66 00 00 00"}};
  Json target = Unit(true, true);
  target["address"] = "1:6";
  target["groups"] = 2;
  target["points"]["1.1.1"] = 21.5;
  const Json config = {{"database", SampleDatabase()},
                       {"startTime", "2024-05-01T12:00:00Z"},
                       {"units", Json::array({source, target})}};
  const std::string sim = "sim:" + dir.Write("two.json", config.dump());
  auto poll = [&](std::vector<std::string> args) {
    std::vector<std::string> all = {"--speed", "0", "--db", SampleDatabase(), "--port", sim};
    all.insert(all.end(), args.begin(), args.end());
    return RunTool(PollPath(), all);
  };
  const std::string first = dir.path() + "/first.json";
  const std::string after = dir.path() + "/after.json";
  ToolRun dump = poll({"dump", "1:5", "--groups", "2", "--output", first});
  ASSERT_EQ(dump.exitCode, 0) << dump.out << dump.err;
  const Json set = ReadJson(first);
  const std::vector<std::string> lines = PointLines(set);
  ASSERT_EQ(lines.size(), 5u + 2 * 19u);
  // The simulator's records of the second group, whose scan list ran over
  // into a second packet.
  for (const std::string& line : {
           std::string("SP2.1 text 19.00 | 00 60 02 00 00 ok"),
           std::string("TX2.1 text Basement | 42 61 73 65 6D 65 6E 74 00 00 00 00 00 00 00 00 "
                       "00 00 ok"),
           std::string("[4]02.0 hex 66 00 00 00 | 66 00 00 00 ok"),
           std::string("TX1.0 text Boiler room | 42 6F 69 6C 65 72 20 72 6F 6F 6D 00 00 00 00 00 "
                       "00 00 ok"),
       }) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  }

  ToolRun restore = poll({"--format", "json", "restore", first, "1:6", "--output", after});
  const std::vector<Json> records = JsonLines(restore.out);
  for (const Json& w : WithOp(records, "write")) {
    EXPECT_EQ(w["status"], "ok") << w;
  }
  // Only the raw counters (no write conversion) stay the target's.
  const Json back = ReadJson(after);
  ASSERT_TRUE(back.is_object()) << restore.out << restore.err;
  ASSERT_EQ(back["points"].size(), set["points"].size());
  std::vector<std::string> differing;
  for (size_t i = 5; i < set["points"].size(); ++i) {
    if (back["points"][i] != set["points"][i]) differing.push_back(set["points"][i]["point"]);
  }
  EXPECT_EQ(differing, (std::vector<std::string>{"[4]01.0", "[4]02.0"})) << restore.out;
  ASSERT_EQ(WithOp(records, "restore").size(), 1u) << restore.out;
  EXPECT_EQ(WithOp(records, "restore")[0]["unwritable"], 2);
  EXPECT_EQ(WithOp(records, "restore")[0]["failed"], 0);
  EXPECT_EQ(restore.exitCode, 1) << restore.out << restore.err;
}

TEST(ParameterSet, ASetOfAnotherDatabaseOrUnitTypeIsRefusedUnlessForced) {
  ScratchDir dir;
  const std::string first = dir.path() + "/first.json";
  ASSERT_EQ(Poll(dir, false, {"dump", "1:5", "3", "--output", first}).exitCode, 0);
  Json other = ReadJson(first);
  other["database"]["sha256"] = std::string(64, '0');
  const std::string otherDatabase = dir.Write("other-db.json", other.dump());
  const struct {
    std::vector<std::string> args;
    int exitCode;
    std::string said;  // in the output
    bool writes;
  } cases[] = {
      {{"restore", otherDatabase},
       6,
       "is not the one the set was read with (korvane.dbf, sha256 000",
       false},
      {{"restore", first, "2:7g"},
       6,
       "unit 2:7g has unit type 1, the set's unit 1:5 unit type 0",
       false},
      {{"restore", otherDatabase, "--force"}, 0, "; going on (--force)", true},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--format", "json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ToolRun run = Poll(dir, true, args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    EXPECT_NE(run.out.find(c.said), std::string::npos) << c.said << "\n" << run.out;
    const std::vector<Json> records = JsonLines(run.out);
    EXPECT_EQ(WithOp(records, "write").size(), c.writes ? 1u : 0u) << run.out;
    if (!c.writes) {
      EXPECT_NE(run.out.find("nothing written: give --force"), std::string::npos) << run.out;
    }
  }
}

TEST(ParameterSet, CommandLineMistakesAreUsageErrors) {
  ScratchDir dir;
  const struct {
    std::vector<std::string> args;
    std::string said;
  } cases[] = {
      {{"dump"}, "dump needs a unit address"},
      {{"dump", "1:5", "300"}, "'300' is not INDEX or INDEX/GROUP"},
      {{"dump", "1:5", "1/255"}, "'1/255' is not INDEX or INDEX/GROUP"},
      {{"dump", "1:5", "--dry-run"}, "--dry-run and --force belong to restore"},
      {{"restore"}, "restore takes the parameter set's file"},
      {{"restore", "a.json", "--groups", "2"}, "--groups belongs to dump"},
      {{"1:5", "SP1.0", "--force"}, "--force belongs to dump or restore"},
      {{"--watch", "dump", "1:5"}, "dump cannot be combined with --watch"},
  };
  for (const auto& c : cases) {
    ToolRun run = Poll(dir, false, c.args);
    EXPECT_EQ(run.exitCode, 2) << c.said;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << c.said << "\n" << run.err;
  }
  ToolRun notASet = Poll(dir, false, {"restore", Config(dir, false)});
  EXPECT_EQ(notASet.exitCode, 2);
  EXPECT_NE(notASet.out.find("not a parameter set"), std::string::npos) << notASet.out;
  ToolRun unknownIndex = Poll(dir, false, {"dump", "1:5", "7"});
  EXPECT_EQ(unknownIndex.exitCode, 2);
  EXPECT_NE(unknownIndex.err.find("defines no parameter of index 7"), std::string::npos)
      << unknownIndex.err;
}

TEST(ParameterSet, HelpListsDumpAndRestore) {
  ToolRun help = RunTool(PollPath(), {"--help"});
  EXPECT_EQ(help.exitCode, 0);
  for (const char* text : {"dump UNIT [INDEX[/GROUP]]... [--groups N] [--output FILE]",
                           "restore FILE [UNIT] [--dry-run] [--force] [--output FILE]",
                           "--groups N", "--dry-run", "--force", "6  restore refused"}) {
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
  }
}

// What restore writes for a record: the value part only, in the form whose
// driver conversion gives the wanted bytes.
TEST(ParameterWrite, PlansTheWriteThatGivesTheWantedRecord) {
  using poll::PlannedWrite;
  using A = PlannedWrite::Action;
  const struct {
    uint8_t dataType, textFormat;
    std::string current, wanted;
    A action;
    std::string type, value;  // of a write
  } cases[] = {
      {3, 3, "00 B0 02 00 00", "00 B0 02 00 00", A::Same, "", ""},
      {3, 3, "00 B0 02 00 00", "00 B7 02 00 00", A::Write, "real", "21.719900"},
      {1, 3, "00 00 00 00 00 00 00 00", "00 00 00 00 9D FF 00 00", A::Write, "real", "-3.093900"},
      {3, 3, "00 B0 02 00 00", "00 B0 02 01 00", A::Skip, "", ""},
      {3, 0, "04 2C 01 00 00", "04 2D 01 07 00", A::Write, "long", "459053"},
      {5, 3, "14 86 01", "14 C2 01", A::Write, "long", "450"},
      {3, 3, "14 86 01 00 00", "00 86 01 00 00", A::Unwritable, "", ""},
      {2, 0, "00 00 00 00 00 00", "00 00 00 00 01 00", A::Write, "digital", "1"},
      {2, 0, "00 00 00 00 FF 00", "00 00 00 00 01 00", A::Skip, "", ""},
      {9, 1, "84 A8 30 66 00", "04 2A 5C 66 00", A::Write, "text", "2024-06-02"},
      {9, 2, "84 A8 30 66 00", "94 B6 30 66 00", A::Write, "text", "09:15"},
      {9, 1, "84 A8 30 66 00", "94 B6 30 66 00", A::Skip, "", ""},
      {7, 4, "10 27 00 00", "01 02 03 04", A::Unwritable, "", ""},
      {10, 0, "", "01", A::Unwritable, "", ""},
      {0, 0, "41 74 74 69 63 00 00 00 00 00 00 00 00 00 00 00 00 00",
       "42 6F 69 6C 00 00 00 00 00 00 00 00 00 00 00 00 00 00", A::Write, "text",
       std::string("Boil") + std::string(12, '\0')},
  };
  for (const auto& c : cases) {
    const auto current = korvane_decode::ParseHex(c.current).value_or(korvane_decode::Bytes());
    const auto wanted = korvane_decode::ParseHex(c.wanted).value_or(korvane_decode::Bytes());
    const PlannedWrite w = poll::PlanWrite(c.dataType, c.textFormat, current, wanted);
    EXPECT_EQ(w.action, c.action) << c.current << " -> " << c.wanted << ": " << w.reason;
    if (c.action != A::Write) continue;
    EXPECT_EQ(w.type.Name(), c.type) << c.wanted;
    EXPECT_EQ(w.value, c.value) << c.wanted;
  }
}

}  // namespace
}  // namespace polltest

namespace polltest {
namespace {

TEST(Sha256, KnownDigests) {
  const struct {
    std::string text;
    std::string digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> bytes(c.text.begin(), c.text.end());
    EXPECT_EQ(poll::Sha256Hex(bytes), c.digest) << c.text.size() << " bytes";
  }
}

}  // namespace
}  // namespace polltest
