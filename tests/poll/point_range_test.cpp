// Ranges of points on the command line.
#include "cli/point_range.h"

#include <gtest/gtest.h>

namespace poll {
namespace {

TEST(PointRange, ExpandsTheSubIndexes) {
  struct {
    const char* text;
    std::vector<std::string> points;
  } cases[] = {
      {"SP1.0", {"SP1.0"}},
      {"SP1.0-SP1.3", {"SP1.0", "SP1.1", "SP1.2", "SP1.3"}},
      {"[4]01.0-[4]01.3", {"[4]01.0", "[4]01.1", "[4]01.2", "[4]01.3"}},
      {"12/0.1-12/0.2", {"12/0.1", "12/0.2"}},
      {"SP2.5-SP2.5", {"SP2.5"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> points;
    std::string error;
    EXPECT_TRUE(ExpandPointRange(c.text, &points, &error)) << c.text << ": " << error;
    EXPECT_EQ(points, c.points) << c.text;
  }
}

TEST(PointRange, RefusesWhatIsNoRange) {
  struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"SP1.0-SP2.3", "'SP1.0-SP2.3' is no range of points"},
      {"SP1.0-", "'SP1.0-' is no range of points"},
      {"SP1.x-SP1.3", "'SP1.x-SP1.3' is no range of points"},
      {"SP1.0-SP1.256", "'SP1.0-SP1.256' is no range of points"},
      {"SP1.5-SP1.2", "'SP1.5-SP1.2': the range ends before it starts"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> points;
    std::string error;
    EXPECT_FALSE(ExpandPointRange(c.text, &points, &error)) << c.text;
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << ": " << error;
  }
}

}  // namespace
}  // namespace poll
