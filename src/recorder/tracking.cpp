#include <cmath>

#include "recorder/recorder.h"

namespace {

// Summed squared distance of the lines 1..length-2 after a stretch of
// half-size a, from prefix sums of the three ways a line can move.
struct LineCosts {
  double movedIn[321];  // prefix sums of (i - 1 - p)^2
  double stays[321];    // of (i - p)^2
  double movedOut[321]; // of (i + 1 - p)^2
};

template <int kLength>
void PrefixCosts(const double* p, int centre, LineCosts& c) {
  c.movedIn[0] = c.stays[0] = c.movedOut[0] = 0;
  for (int i = 0; i < kLength; ++i) {
    const double scaled = centre + kZoomPerStep * (p[i] - centre);
    c.movedIn[i + 1] = c.movedIn[i] + (i - 1 - scaled) * (i - 1 - scaled);
    c.stays[i + 1] = c.stays[i] + (i - scaled) * (i - scaled);
    c.movedOut[i + 1] = c.movedOut[i] + (i + 1 - scaled) * (i + 1 - scaled);
  }
}

// Lines from..to inclusive.
double Sum(const double* prefix, int from, int to) { return from > to ? 0 : prefix[to + 1] - prefix[from]; }

// The inserted lines land where they belong (cost 0); the outermost lines
// fall off the frame.
double MovedCost(const LineCosts& c, int length, int centre, int a) {
  return Sum(c.movedIn, 1, centre - 1 - a) + Sum(c.stays, centre - a, centre + a) +
         Sum(c.movedOut, centre + 1 + a, length - 2);
}

}  // namespace

void StartTrackingGrid(TrackingGrid& grid) {
  for (int x = 0; x < 320; ++x) grid.column[x] = x;
  for (int y = 0; y < 200; ++y) grid.row[y] = y;
}

void AdvanceTrackingGrid(TrackingGrid& grid, uint8_t a) {
  for (double& p : grid.column) p = 160 + kZoomPerStep * (p - 160);
  for (double& p : grid.row) p = 100 + kZoomPerStep * (p - 100);
  StretchLine<320>(grid.column, 160, a, [](int i, double) { return static_cast<double>(i); });
  if (a <= 98) {
    // Rows inserted for a = 98 are not refilled: they stay copies.
    StretchLine<200>(grid.row, 100, a, [a](int i, double copy) { return a <= 97 ? i : copy; });
  }
}

uint8_t ChooseTrackingStretch(const TrackingGrid& grid) {
  LineCosts columns, rows;
  PrefixCosts<320>(grid.column, 160, columns);
  PrefixCosts<200>(grid.row, 100, rows);
  const double rowsStill = Sum(rows.stays, 0, 199);
  uint8_t best = 0;
  double bestCost = INFINITY;
  for (int a = 0; a <= kLargestStretch; ++a) {
    if (a == 98) continue;
    const double cost = MovedCost(columns, 320, 160, a) + (a <= 97 ? MovedCost(rows, 200, 100, a) : rowsStill);
    if (cost < bestCost) {
      bestCost = cost;
      best = static_cast<uint8_t>(a);
    }
  }
  return best;
}

std::vector<uint8_t> TrackingPath(size_t length) {
  std::vector<uint8_t> path;
  path.reserve(length);
  TrackingGrid grid;
  StartTrackingGrid(grid);
  while (path.size() < length) {
    const uint8_t a = ChooseTrackingStretch(grid);
    path.push_back(a);
    AdvanceTrackingGrid(grid, a);
  }
  return path;
}

uint8_t NextWalkedStretch(PathWalk& walk) {
  const std::vector<uint8_t>& bytes = *walk.bytes;
  if (PathCycleRewinds(walk.stepCounter, static_cast<uint16_t>(bytes.size() & 0xFFFF))) walk.next = 0;
  const uint8_t a = walk.next < bytes.size() ? bytes[walk.next] : kEndOfFileByte;
  ++walk.next;
  return a > kLargestStretch ? kLargestStretch : a;
}
