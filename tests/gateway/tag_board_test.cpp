// The board: qualities, the changes told to listeners (deadband, quality,
// result), failed reads keeping the last value, and the trends.
#include "board/tag_board.h"

#include <gtest/gtest.h>

namespace gatewaytest {
namespace {

using gateway::Json;
using gateway::Reading;
using gateway::TagBoard;

gateway::Tag Numeric(const std::string& name, double deadband) {
  gateway::Tag t;
  t.name = name;
  t.type.kind = poll::ValueKind::Real;
  t.typeText = "real";
  t.deadband = deadband;
  t.intervalSeconds = 1;
  return t;
}

Reading Good(double value) {
  Reading r;
  r.answered = true;
  r.value = value;
  r.meaning = "success";
  r.time = std::chrono::system_clock::now();
  r.at = std::chrono::steady_clock::now();
  return r;
}

Reading Failed(int32_t result) {
  Reading r;
  r.answered = true;
  r.result = result;
  r.meaning = "failed";
  return r;
}

TEST(TagBoard, TellsChangesBeyondTheDeadbandAndOfQualityOnly) {
  TagBoard board({Numeric("a", 0.5)});
  std::vector<Json> told;
  board.Listen([&](size_t, const Json& o) { told.push_back(o); });
  board.Update(0, Good(20.0));
  board.Update(0, Good(20.4));  // within the deadband
  board.Update(0, Good(20.6));  // beyond it, from 20.0 told last
  board.Update(0, Good(20.9));  // within it from 20.6
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0]["value"], 20.0);
  EXPECT_EQ(told[1]["value"], 20.6);
  EXPECT_EQ(told[1]["quality"], "good");
  board.Update(0, Failed(30));  // bad, the value kept
  ASSERT_EQ(told.size(), 3u);
  EXPECT_EQ(told[2]["quality"], "bad");
  EXPECT_EQ(told[2]["result"], 30);
  EXPECT_EQ(told[2]["value"], 20.9);
  board.Update(0, Failed(21));  // no reply: stale
  ASSERT_EQ(told.size(), 4u);
  EXPECT_EQ(told[3]["quality"], "stale");
}

TEST(TagBoard, QualityFromTheAgeTheUnitAndTheResult) {
  const gateway::Tag tag = Numeric("a", 0);
  const auto now = std::chrono::steady_clock::now();
  Reading r = Good(1);
  r.at = now - std::chrono::milliseconds(1900);
  EXPECT_EQ(gateway::QualityOf(tag, r, now), gateway::Quality::Good);
  r.at = now - std::chrono::milliseconds(2100);  // older than twice the interval
  EXPECT_EQ(gateway::QualityOf(tag, r, now), gateway::Quality::Stale);
  r.at = now;
  r.unitDown = true;
  EXPECT_EQ(gateway::QualityOf(tag, r, now), gateway::Quality::Stale);
  EXPECT_EQ(gateway::QualityOf(tag, Reading{}, now), gateway::Quality::Stale);
  EXPECT_EQ(gateway::QualityOf(tag, Failed(36), now), gateway::Quality::Bad);
  EXPECT_EQ(gateway::QualityOf(tag, Failed(20), now), gateway::Quality::Stale);
  EXPECT_EQ(gateway::QualityOf(tag, Failed(23), now), gateway::Quality::Stale);
}

TEST(TagBoard, TheObjectAndTheTrendOfNumericTagsOnly) {
  gateway::Tag text = Numeric("t", 0);
  text.type.kind = poll::ValueKind::Text;
  TagBoard board({Numeric("a", 0), text});
  const Json none = board.TagObject(0);
  EXPECT_TRUE(none["value"].is_null());
  EXPECT_TRUE(none["age"].is_null());
  EXPECT_EQ(none["quality"], "stale");
  board.Update(0, Good(1.5));
  board.Update(0, Good(2.5));
  Reading words = Good(0);
  words.value = "words";
  board.Update(1, words);
  const Json history = board.History({"a", "t", "nope"});
  ASSERT_EQ(history.size(), 1u) << history.dump();
  ASSERT_EQ(history["a"].size(), 2u);
  EXPECT_EQ(history["a"][1][1], 2.5);
  EXPECT_GT(history["a"][1][0].get<int64_t>(), 1700000000000);
  const Json a = board.TagObject(0);
  EXPECT_EQ(a["value"], 2.5);
  EXPECT_EQ(a["quality"], "good");
  EXPECT_EQ(a["time"].get<std::string>().back(), 'Z');
  EXPECT_EQ(board.TagObject(1)["value"], "words");
}

}  // namespace
}  // namespace gatewaytest
