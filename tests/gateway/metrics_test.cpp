// /metrics as Prometheus's own parser reads it: promtool check metrics, on
// names and units that need escaping.
#include "http/metrics.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "gateway_fixture.h"

namespace gatewaytest {

// promtool check metrics on the text: its exit status and what it said.
ToolRun Promtool(const std::string& text) {
  return RunTool("/usr/bin/promtool", {"check", "metrics"}, text);
}

namespace {

TEST(Metrics, PromtoolAcceptsTheTextWithLabelsThatNeedEscaping) {
  gateway::Tag a;
  a.name = "supply";
  a.type.kind = poll::ValueKind::Real;
  a.engineeringUnit = "\"deg\" \\ C";
  gateway::Tag b = a;
  b.name = "words";
  b.type.kind = poll::ValueKind::Text;
  gateway::TagBoard board({a, b});
  gateway::Reading r;
  r.answered = true;
  r.value = 21.5;
  r.time = std::chrono::system_clock::now();
  r.at = std::chrono::steady_clock::now();
  board.Update(0, r);
  gateway::ChannelFigures channel{"tcp:127.0.0.1:1", true, {{"DCB Requests", 12}, {"n/a", 0}}};
  const std::string text = gateway::MetricsText(board, {channel}, 7);
  EXPECT_NE(text.find("korvane_gateway_tag_value{tag=\"supply\",unit=\"\\\"deg\\\" \\\\ C\"} 21.5"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("korvane_gateway_driver_statistic{channel=\"0\",name=\"DCB Requests\"} 12"),
            std::string::npos);
  EXPECT_EQ(text.find("n/a"), std::string::npos);
  EXPECT_NE(text.find("korvane_gateway_tag_quality{tag=\"words\",quality=\"stale\"} 1"),
            std::string::npos);
  EXPECT_NE(text.find("korvane_gateway_mqtt_published_total 7"), std::string::npos);
  ToolRun check = Promtool(text);
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err << text;
}

TEST(Metrics, PromtoolCatchesABrokenText) {
  // The check itself can fail: a sample with a label left open.
  ToolRun check = Promtool("# TYPE x gauge\nx{a=\"b} 1\n");
  EXPECT_NE(check.exitCode, 0);
}

}  // namespace
}  // namespace gatewaytest
