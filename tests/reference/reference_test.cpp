// The reference traces: seeded workloads through Driver against the
// controller simulator, every frame, completion and statistic compared with
// the recorded trace under tests/reference/traces. See README.md there for
// what they cover and how to re-record them.
#include <gtest/gtest.h>

#include "trace_file.h"
#include "workloads.h"

namespace reference {
namespace {

class MixedTrace : public ::testing::TestWithParam<MixedWorkload> {};

TEST_P(MixedTrace, MatchesTheRecordedTrace) {
  const std::vector<std::string> lines = RunWorkload(GetParam());
  ASSERT_FALSE(HasFailure());
  const std::string difference = CheckAgainstRecorded(GetParam().name, lines);
  EXPECT_TRUE(difference.empty()) << difference;
}

INSTANTIATE_TEST_SUITE_P(Reference, MixedTrace, ::testing::ValuesIn(MixedWorkloads()),
                         [](const auto& info) { return info.param.name; });

class ManyPointsTrace : public ::testing::TestWithParam<ManyPointsWorkload> {};

TEST_P(ManyPointsTrace, MatchesTheRecordedTrace) {
  const std::vector<std::string> lines = RunWorkload(GetParam());
  ASSERT_FALSE(HasFailure());
  const std::string difference = CheckAgainstRecorded(GetParam().name, lines);
  EXPECT_TRUE(difference.empty()) << difference;
}

INSTANTIATE_TEST_SUITE_P(Reference, ManyPointsTrace, ::testing::ValuesIn(ManyPointsWorkloads()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace reference
