// The shared checks of option values: what each lets through, and the
// reason it gives for what it refuses.
#include "option_checks.h"

#include <gtest/gtest.h>

#include "command_line.h"

namespace {

// The reason the check gives for the text: "" when it lets it through.
std::string Reason(const CLI::Validator& check, std::string text) { return check(text); }

TEST(OptionChecks, EachCheckAndItsReason) {
  struct {
    CLI::Validator check;
    const char* text;
    const char* reason;
  } cases[] = {
      {toolcli::WholeNumber(1, 255), "1", ""},
      {toolcli::WholeNumber(1, 255), "255", ""},
      {toolcli::WholeNumber(1, 255), "0", "a whole number 1-255, not '0'"},
      {toolcli::WholeNumber(1, 255), "256", "a whole number 1-255, not '256'"},
      {toolcli::WholeNumber(1, 255), "+5", "a whole number 1-255, not '+5'"},
      {toolcli::WholeNumber(1, 255), "", "a whole number 1-255, not ''"},
      {toolcli::WholeNumber(0, 4294967295u), "4294967295", ""},
      {toolcli::WholeNumber(0, 4294967295u), "99999999999999999999",
       "a whole number 0-4294967295, not '99999999999999999999'"},
      {toolcli::Number(0, 10, "a factor"), "0", ""},
      {toolcli::Number(0, 10, "a factor"), "2.5", ""},
      {toolcli::Number(0, 10, "a factor"), "10.5", "a factor, not '10.5'"},
      {toolcli::Number(0, 10, "a factor"), "nan", "a factor, not 'nan'"},
      {toolcli::Number(0, 10, "a factor"), " 1", "a factor, not ' 1'"},
      {toolcli::Number(0, 10, "above 0", false), "0", "above 0, not '0'"},
      {toolcli::Number(0, 10, "above 0", false), "0.001", ""},
      {toolcli::OneOf({"text", "json", "csv"}), "csv", ""},
      {toolcli::OneOf({"text", "json", "csv"}), "CSV", "text, json or csv, not 'CSV'"},
      {toolcli::KeyValue(), "a=", ""},
      {toolcli::KeyValue(), "=1", "KEY=VALUE, not '=1'"},
      {toolcli::KeyValue(), "a", "KEY=VALUE, not 'a'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Reason(c.check, c.text), c.reason) << "'" << c.text << "'";
  }
}

TEST(OptionChecks, AParseNamesTheOptionAndKeepsTheLastValue) {
  CLI::App app;
  toolcli::Configure(app, "tool", "tool [OPTIONS]", "A tool.");
  unsigned count = 0;
  std::vector<std::string> words;
  app.add_option("--count", count, "how many")->type_name("N")->check(toolcli::WholeNumber(1, 9));
  app.add_option("words", words, "the words");
  toolcli::ParseResult bad = toolcli::Parse(app, {"--count", "10"});
  EXPECT_EQ(bad.kind, toolcli::Parsed::kUsageError);
  EXPECT_EQ(bad.text, "--count: a whole number 1-9, not '10'");
  toolcli::ParseResult good =
      toolcli::Parse(app, {"--count", "2", "a", "--count=3", "b", "--", "-c"});
  EXPECT_EQ(good.kind, toolcli::Parsed::kRun) << good.text;
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(words, (std::vector<std::string>{"a", "b", "-c"}));
}

}  // namespace
