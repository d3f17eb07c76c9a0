// What the programs have at start without working it out first: the default
// path is kept, not computed, and the plan of a recording's lines is made as
// far as it is asked about. Both must give exactly what the full
// computation gives: recordings, and the path files written beside them,
// depend on every byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "recorder/recorder.h"

TEST(DefaultTrackingPath, IsTheTrackingPathComputedNow) {
  // Over its whole length, on every platform the core is built for.
  const std::vector<uint8_t>& kept = DefaultTrackingPath();
  const std::vector<uint8_t> computed = TrackingPath();
  ASSERT_EQ(kept.size(), kLongestPath);
  ASSERT_EQ(computed.size(), kLongestPath);
  const auto differ = std::mismatch(kept.begin(), kept.end(), computed.begin());
  EXPECT_TRUE(differ.first == kept.end())
      << "step " << differ.first - kept.begin() + 1 << " of the kept path is " << int{*differ.first}
      << ", the tracking computes " << int{*differ.second}
      << "; the default path must not change (recordings depend on it), so the change that moved it is wrong";
}

namespace {

std::vector<uint8_t> Repeated(std::vector<uint8_t> pattern, size_t steps) {
  std::vector<uint8_t> stretches;
  while (stretches.size() < steps) stretches.push_back(pattern[stretches.size() % pattern.size()]);
  return stretches;
}

// Every place, and the last step of pixels of every column with rows spread
// over all of them, asked in the given order of line numbers.
void ExpectThePlan(const LinePlan& full, const std::vector<uint8_t>& stretches, bool latestFirst) {
  const std::shared_ptr<LinePlanner> planner = StartLinePlan(stretches);
  const uint32_t columns = static_cast<uint32_t>(full.columnLast.size());
  const uint32_t rows = static_cast<uint32_t>(full.rowLast.size());
  for (uint32_t i = 0; i < columns; ++i) {
    const uint32_t column = latestFirst ? columns - 1 - i : i;
    const uint32_t row = latestFirst ? rows - 1 - i % rows : (column * 7919u) % rows;
    ASSERT_EQ(PlannedPixelLast(*planner, column, row), std::min(full.columnLast[column], full.rowLast[row]))
        << "column " << column << ", row " << row;
    ASSERT_EQ(PlannedColumnPlace(*planner, column), full.columnPlace[column]) << "column " << column;
  }
  for (uint32_t i = 0; i < rows; ++i) {
    const uint32_t row = latestFirst ? rows - 1 - i : i;
    ASSERT_EQ(PlannedRowPlace(*planner, row), full.rowPlace[row]) << "row " << row;
  }
  EXPECT_EQ(PlannedStretches(*planner), stretches);
}

}  // namespace

TEST(LinePlanner, AnswersAsTheFullPlanInAnyOrder) {
  struct Case {
    const char* why;
    std::vector<uint8_t> stretches;
  };
  const Case cases[] = {
      {"the default path", WalkedStretches(DefaultTrackingPath(), 3000)},
      {"wraps of a short path", WalkedStretches({120, 60, 3}, 2000)},
      // Columns 2..317 never move: their ends come with the plan's.
      {"lines that never leave", Repeated({157}, 600)},
      {"every line moves", Repeated({0}, 600)},
      // Rows stand still: no row is born after the first frame's.
      {"rows standing still", Repeated({120, 99}, 600)},
      // Rows of 98 are born (copies) though never refilled.
      {"rows of 98", Repeated({98, 10, 98, 40}, 800)},
      {"nothing planned", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const LinePlan full = PlanLines(c.stretches);
    for (bool latestFirst : {false, true}) {
      SCOPED_TRACE(latestFirst ? "latest lines first" : "in order of birth");
      ExpectThePlan(full, c.stretches, latestFirst);
    }
  }
}
