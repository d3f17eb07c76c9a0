// The lives of the frame's lines along a recording's stretch parameters.
#include <cstdint>

#include "recorder/recorder.h"

namespace {

// One step of the lines of one direction: the outermost two fall off (their
// last step on screen was the one before), the inserted two are born.
template <int kLength>
void MoveLines(uint32_t* line, int centre, int a, uint32_t step, std::vector<uint32_t>& last) {
  last[line[0]] = step - 1;
  last[line[kLength - 1]] = step - 1;
  StretchLineNumbers<kLength>(line, centre, a, step);
}

}  // namespace

std::vector<uint8_t> WalkedStretches(const std::vector<uint8_t>& path, uint32_t steps) {
  std::vector<uint8_t> stretches(steps);
  PathWalk walk{&path};
  for (uint8_t& a : stretches) a = NextWalkedStretch(walk);
  return stretches;
}

LinePlan PlanLines(const std::vector<uint8_t>& stretches) {
  LinePlan plan;
  plan.stretches = stretches;
  const uint32_t steps = static_cast<uint32_t>(stretches.size());
  plan.columnLast.assign(FirstInsertedLine(320, steps + 1), steps);
  plan.rowLast.assign(FirstInsertedLine(200, steps + 1), steps);
  uint32_t column[320], row[200];
  for (uint32_t x = 0; x < 320; ++x) column[x] = x;
  for (uint32_t y = 0; y < 200; ++y) row[y] = y;
  for (uint32_t step = 1; step <= steps; ++step) {
    const uint8_t a = stretches[step - 1];
    MoveLines<320>(column, 160, a, step, plan.columnLast);
    // Rows stand still from 99 on; the inserted rows of 98 are copies that
    // take no values, numbered all the same.
    if (a <= 98) MoveLines<200>(row, 100, a, step, plan.rowLast);
    else plan.rowLast[FirstInsertedLine(200, step)] = plan.rowLast[FirstInsertedLine(200, step) + 1] = step - 1;
  }
  return plan;
}
