// The address lists of --scan.
#include "cli/scan_list.h"

#include <gtest/gtest.h>

namespace poll {
namespace {

TEST(ScanList, EntriesAndRanges) {
  struct {
    const char* text;
    std::vector<std::string> addresses;
  } cases[] = {
      {"1:5", {"1:5"}},
      {"1:1-1:3", {"1:1", "1:2", "1:3"}},
      {"1:1-1:2,2:5g", {"1:1", "1:2", "2:5g"}},
      {"1:2g-1:3", {"1:2g", "1:3g"}},                              // a g mark marks the range
      {"1:3,1:1-1:4,1:3g", {"1:3", "1:1", "1:2", "1:4", "1:3g"}},  // each variant once
      {"1:1-1:4,1:2g", {"1:1", "1:2", "1:3", "1:4", "1:2g"}},
      {"1:2g,1:1-1:3,1:2G", {"1:2g", "1:1", "1:2", "1:3"}},
      {"1:126-2:1", {"1:126", "1:127", "2:0", "2:1"}},  // no node above 127
  };
  for (const auto& c : cases) {
    std::vector<std::string> addresses;
    std::string error;
    EXPECT_TRUE(ParseScanList(c.text, &addresses, &error)) << c.text << ": " << error;
    EXPECT_EQ(addresses, c.addresses) << c.text;
  }
}

TEST(ScanList, BadListsNameTheEntry) {
  struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"1:5-1:3", "'1:5-1:3': the range ends before it starts"},
      {"1:1,,1:2", "'' is neither an address (1:5, 1:5g) nor a range (1:1-1:32)"},
      {"1:128", "'1:128' is neither"},
      {"1:1-", "'1:1-' is neither"},
      {"1:1 - 1:3", "'1:1 - 1:3' is neither"},
      {"x", "'x' is neither"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> addresses;
    std::string error;
    EXPECT_FALSE(ParseScanList(c.text, &addresses, &error)) << c.text;
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << ": " << error;
  }
}

}  // namespace
}  // namespace poll
