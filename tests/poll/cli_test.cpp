// The command line: what each option sets, and the mistakes that must come
// back as usage errors with a reason.
#include "cli/cli.h"

#include <gtest/gtest.h>

#include "points/points.h"

namespace poll {
namespace {

Options Parse(std::vector<std::string> args) {
  ParseOutcome o = ParseCommandLine(args);
  EXPECT_TRUE(o.options) << o.error;
  return o.options.value_or(Options{});
}

std::string Error(std::vector<std::string> args) {
  ParseOutcome o = ParseCommandLine(args);
  EXPECT_FALSE(o.options);
  return o.error;
}

TEST(CommandLine, UnitsAndTheirPoints) {
  Options o = Parse(
      {"1:5", "AB1.2:real", "[12]01.2", "12/0.2:text:16=hello=world", "2:7g", "SP1.1:int=300"});
  ASSERT_EQ(o.units.size(), 2u);
  EXPECT_EQ(o.units[0].address, "1:5");
  ASSERT_EQ(o.units[0].points.size(), 3u);
  EXPECT_EQ(o.units[0].points[0].point, "AB1.2");
  EXPECT_EQ(o.units[0].points[0].type, "real");
  EXPECT_FALSE(o.units[0].points[0].value);
  EXPECT_EQ(o.units[0].points[1].type, "");
  EXPECT_EQ(o.units[0].points[2].point, "12/0.2");
  EXPECT_EQ(o.units[0].points[2].type, "text:16");
  EXPECT_EQ(o.units[0].points[2].value, "hello=world");
  EXPECT_EQ(o.units[1].address, "2:7g");
  EXPECT_EQ(o.units[1].points[0].value, "300");
}

TEST(CommandLine, SetUpOptions) {
  Options o = Parse({"--driver",
                     "/x/libkorvane.so",
                     "--config=host.ini",
                     "--set",
                     "maxscanlistelements=12",
                     "--set",
                     "ForceOffLine=1:0-1:20",
                     "--db",
                     "k.dbf",
                     "--port",
                     "tcp:127.0.0.1:4001",
                     "--units",
                     "4",
                     "--timeout",
                     "2.5",
                     "--speed",
                     "0",
                     "--format",
                     "json",
                     "--trace",
                     "2",
                     "--trace-file",
                     "t.log",
                     "--alarms",
                     "--log",
                     "--stats",
                     "-b",
                     "--scan-list",
                     "1:5"});
  EXPECT_EQ(o.driver, "/x/libkorvane.so");
  EXPECT_EQ(o.config, "host.ini");
  ASSERT_EQ(o.settings.size(), 2u);
  EXPECT_EQ(o.settings[0].first, "MaxScanListElements");  // canonical spelling
  EXPECT_EQ(o.settings[0].second, "12");
  EXPECT_EQ(o.settings[1].second, "1:0-1:20");
  EXPECT_EQ(o.database, "k.dbf");
  EXPECT_EQ(o.port, "tcp:127.0.0.1:4001");
  EXPECT_EQ(o.unitTableSize, 4);
  EXPECT_DOUBLE_EQ(o.timeoutSeconds, 2.5);
  EXPECT_DOUBLE_EQ(o.speed, 0);
  EXPECT_EQ(o.format, Format::Json);
  EXPECT_EQ(o.traceMode, 2);
  EXPECT_EQ(o.traceFile, "t.log");
  EXPECT_TRUE(o.alarms);
  EXPECT_TRUE(o.log);
  EXPECT_TRUE(o.stats);
  EXPECT_EQ(o.flags, kFlagWholeBlock | kFlagScanList);
  Options p = Parse({"--port-set", "reconnect_ms=1000", "--port-set", "RS485=1", "1:5"});
  ASSERT_EQ(p.portSettings.size(), 2u);
  EXPECT_EQ(p.portSettings[0], (std::pair<std::string, std::string>{"RECONNECT_MS", "1000"}));
  EXPECT_EQ(p.portSettings[1].first, "RS485");
}

TEST(CommandLine, Defaults) {
  Options o = Parse({"1:5"});
  EXPECT_EQ(o.port, "");
  EXPECT_DOUBLE_EQ(o.timeoutSeconds, 30);
  EXPECT_DOUBLE_EQ(o.speed, 1);
  EXPECT_EQ(o.format, Format::Text);
  EXPECT_FALSE(o.traceMode);
  EXPECT_FALSE(o.watch);
}

TEST(CommandLine, ScriptsAnswerInJsonUnlessTold) {
  EXPECT_EQ(Parse({"--script", "-"}).format, Format::Json);
  EXPECT_EQ(Parse({"--script", "-", "--format", "csv"}).format, Format::Csv);
  EXPECT_EQ(Parse({"1:5"}).format, Format::Text);
}

TEST(CommandLine, WatchIntervalIsOptional) {
  Options a = Parse({"--watch", "1:5", "AB1.2"});
  EXPECT_TRUE(a.watch);
  EXPECT_EQ(a.watchIntervalMs, 1000u);
  ASSERT_EQ(a.units.size(), 1u);  // 1:5 is the unit, not the interval
  Options b = Parse({"--watch", "250", "--count", "3", "1:5", "AB1.2"});
  EXPECT_EQ(b.watchIntervalMs, 250u);
  EXPECT_EQ(b.watchCount, 3u);
  Options c = Parse({"--watch=500", "1:5", "AB1.2"});
  EXPECT_EQ(c.watchIntervalMs, 500u);
}

TEST(CommandLine, UsageErrorsSayWhy) {
  struct {
    std::vector<std::string> args;
    const char* reason;
  } cases[] = {
      {{}, "nothing to do"},
      {{"AB1.2"}, "not a unit address"},
      {{"1:5", "--bogus"}, "unknown option --bogus"},
      {{"1:5", "--port"}, "--port needs"},
      {{"1:5", "--set", "NoSuchKey=1"}, "reads no setting 'NoSuchKey'"},
      {{"1:5", "--set", "CacheLiveTime"}, "KEY=VALUE"},
      {{"1:5", "--set", "PollInterval=65536"}, "PollInterval: milliseconds 0..65535, not '65536'"},
      {{"1:5", "--set", "pollinterval=-1"}, "PollInterval: milliseconds 0..65535, not '-1'"},
      {{"1:5", "--set", "AnswerOnReply=yes"}, "AnswerOnReply: 0 or 1, not 'yes'"},
      {{"1:5", "--format", "xml"}, "text, json, csv or csv-wide"},
      {{"--script", "s.txt", "--format", "csv-wide"}, "not for --script"},
      {{"--scan", "1:1-1:3", "--format", "csv-wide"}, "not for --scan"},
      {{"1:5", "--trace", "3"}, "--trace: MODE is 0"},
      {{"1:5", "--timeout", "0"}, "--timeout"},
      {{"1:5", "--timeout", "x"}, "--timeout"},
      {{"1:5", "--speed", "-1"}, "--speed"},
      {{"1:5", "--units", "0"}, "--units"},
      {{"--watch", "1:5"}, "at least one point"},
      {{"--watch=0", "1:5", "AB1.2"}, "interval"},
      {{"--count", "3", "1:5", "AB1.2"}, "--count belongs to --watch"},
      {{"--script", "s.txt", "1:5"}, "from the script"},
      {{"--script", "s.txt", "--watch"}, "cannot be combined"},
      {{"1:5", "--trace-file", "t.log"}, "needs --trace"},
      {{"1:5", "--flags", "bq"}, "'q'"},
      {{"1:5", "--alarms", "--trace", "1"}, "mode 1 carries write requests only"},
      {{"1:5", "=3"}, "point text is missing"},
      {{"1:5", "--port-set", "BAUD=9600"}, "--port-set: NAME=VALUE"},
      {{"1:5", "--port-set", "RECONNECT_MS"}, "--port-set: NAME=VALUE"},
      {{"1:5", "--units=x"}, "--units: a whole number 1-255, not 'x'"},
      {{"1:5", "--speed=fast"}, "--speed: a factor"},
      {{"1:5", "--format=xml"}, "--format: text, json, csv or csv-wide, not 'xml'"},
      {{"1:5", "--bogus=3"}, "unknown option --bogus"},
      {{"1:5", "-x"}, "unknown option -x"},
  };
  for (const auto& c : cases) {
    std::string error = Error(c.args);
    EXPECT_NE(error.find(c.reason), std::string::npos) << "got: " << error;
  }
}

TEST(CommandLine, ValuesAfterAnEqualsSignOrInTheNextWord) {
  const std::vector<std::pair<std::string, std::string>> options = {
      {"--driver", "/x/libkorvane.so"},
      {"--db", "k.dbf"},
      {"--port", "tcp:127.0.0.1:4001"},
      {"--units", "4"},
      {"--timeout", "2.5"},
      {"--speed", "0"},
      {"--format", "csv"},
      {"--trace", "2"},
      {"--set", "IdleSlowDown=2"},
      {"--port-set", "RS485=1"},
      {"--flags", "br"},
      {"--count", "7"}};
  std::vector<std::string> split = {"--watch", "20"};
  std::vector<std::string> joined = {"--watch=20"};
  for (const auto& [name, value] : options) {
    split.insert(split.end(), {name, value});
    joined.push_back(name + "=" + value);
  }
  for (auto* args : {&split, &joined}) args->insert(args->end(), {"1:5", "SP1.0"});
  Options a = Parse(split);
  Options b = Parse(joined);
  for (const Options* o : {&a, &b}) {
    EXPECT_EQ(o->driver, "/x/libkorvane.so");
    EXPECT_EQ(o->database, "k.dbf");
    EXPECT_EQ(o->port, "tcp:127.0.0.1:4001");
    EXPECT_EQ(o->unitTableSize, 4);
    EXPECT_DOUBLE_EQ(o->timeoutSeconds, 2.5);
    EXPECT_DOUBLE_EQ(o->speed, 0);
    EXPECT_EQ(o->format, Format::Csv);
    EXPECT_EQ(o->traceMode, 2);
    ASSERT_EQ(o->settings.size(), 1u);
    EXPECT_EQ(o->settings[0].first, "IdleSlowDown");
    ASSERT_EQ(o->portSettings.size(), 1u);
    EXPECT_EQ(o->flags, kFlagWholeBlock | kFlagPeriodicRefresh);
    EXPECT_EQ(o->watchIntervalMs, 20u);
    EXPECT_EQ(o->watchCount, 7u);
    ASSERT_EQ(o->units.size(), 1u);
    EXPECT_EQ(o->units[0].points.size(), 1u);
  }
}

TEST(CommandLine, ShortFlagsTogetherAndTheLastValueWins) {
  Options o = Parse({"-bsr", "--port", "sim", "--port", "tcp:h:1", "1:5"});
  EXPECT_EQ(o.flags, kFlagWholeBlock | kFlagScanList | kFlagPeriodicRefresh);
  EXPECT_EQ(o.port, "tcp:h:1");
}

TEST(CommandLine, UnitAddresses) {
  for (const char* good : {"1:5", "0:0", "255:127", "1:5g", "1:5G", "001:005"}) {
    EXPECT_TRUE(IsUnitAddress(good)) << good;
  }
  for (const char* bad : {"1:", ":5", "1:128", "256:1", "1:5x", "g1:5", "1 :5", "1:5gg", "a:b"}) {
    EXPECT_FALSE(IsUnitAddress(bad)) << bad;
  }
}

TEST(CommandLine, HelpNamesEveryOption) {
  std::string help = HelpText();
  for (const char* option :
       {"--driver",  "--config",      "--set",          "--db",         "--port",       "--units",
        "--block",   "--scan-list",   "--refresh",      "--flags",      "--watch",      "--count",
        "--script",  "--stats",       "--format",       "--trace",      "--trace-file", "--alarms",
        "--log",     "--scan",        "--scan-timeout", "--timeout",    "--speed",      "--help",
        "--version", "tcp:HOST:PORT", "serial:DEVICE",  "sim[:CONFIG]", "Exit status"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  EXPECT_TRUE(Parse({"--help"}).help);
  EXPECT_TRUE(Parse({"--version"}).version);
  EXPECT_EQ(ParseCommandLine({"--version"}).result.text.rfind("korvane-poll (korvane) ", 0), 0u);
}

}  // namespace
}  // namespace poll
