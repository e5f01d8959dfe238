// dump without --groups: the groups a unit has are read on until one is
// undefined, and the run says how many there were.
#include <fstream>
#include <map>

#include "poll_fixture.h"

namespace polltest {
namespace {

// Unit 1:5 with three groups, a text of its own in each group of index 3.
std::string ThreeGroups(const ScratchDir& dir) {
  Json config = {
      {"database", SampleDatabase()},
      {"units",
       Json::array({{{"address", "1:5"},
                     {"groups", 3},
                     {"points", {{"3.0.0", "North"}, {"3.1.0", "South"}, {"3.2.0", "West"}}}}})}};
  return dir.Write("three.json", config.dump(2));
}

ToolRun Dump(const ScratchDir& dir, std::vector<std::string> args) {
  std::vector<std::string> all = {"--speed",        "0",      "--db",
                                  SampleDatabase(), "--port", "sim:" + ThreeGroups(dir),
                                  "--format",       "json"};
  all.insert(all.end(), args.begin(), args.end());
  return RunTool(PollPath(), all);
}

// The texts of index 3, sub-index 0, by group.
std::map<int, std::string> Texts(const Json& document) {
  std::map<int, std::string> texts;
  for (const Json& p : document["points"]) {
    if (p["index"] == 3 && p["sub"] == 0) texts[p["group"].get<int>()] = p.value("text", "");
  }
  return texts;
}

TEST(DumpGroups, WithoutGroupsEveryGroupTheUnitHasIsRead) {
  ScratchDir dir;
  const std::string file = dir.path() + "/set.json";
  ToolRun run = Dump(dir, {"dump", "1:5", "3", "--output", file});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  const std::vector<Json> groups = WithOp(JsonLines(run.out), "groups");
  ASSERT_EQ(groups.size(), 1u) << run.out;
  EXPECT_EQ(groups[0]["index"], 3);
  EXPECT_EQ(groups[0]["value"], 3);
  EXPECT_EQ(groups[0]["text"], "index 3: 3 groups read, group 4 is undefined");
  std::ifstream in(file);
  const Json document = Json::parse(in, nullptr, false);
  ASSERT_TRUE(document.is_object()) << file;
  const std::map<int, std::string> expected = {{0, "North"}, {1, "South"}, {2, "West"}};
  EXPECT_EQ(Texts(document), expected);
  for (const Json& p : document["points"]) EXPECT_EQ(p["status"], "ok") << p.dump();
}

TEST(DumpGroups, GroupsGivenAreReadAsGivenAndNotCounted) {
  ScratchDir dir;
  const std::string file = dir.path() + "/set.json";
  ToolRun run = Dump(dir, {"dump", "1:5", "3", "--groups", "2", "--output", file});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_TRUE(WithOp(JsonLines(run.out), "groups").empty()) << run.out;
  std::ifstream in(file);
  const Json document = Json::parse(in, nullptr, false);
  ASSERT_TRUE(document.is_object()) << file;
  const std::map<int, std::string> expected = {{0, "North"}, {1, "South"}};
  EXPECT_EQ(Texts(document), expected);
}

}  // namespace
}  // namespace polltest
