#include <algorithm>
#include <cmath>

#include "recorder/recorder.h"

namespace {

// Summed squared distance of the lines 1..length-2 after a stretch of
// half-size a, from prefix sums of the three ways a line can move.
struct LineCosts {
  double movedIn[kFrameWidth + 1];   // prefix sums of (i - 1 - p)^2
  double stays[kFrameWidth + 1];     // of (i - p)^2
  double movedOut[kFrameWidth + 1];  // of (i + 1 - p)^2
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

// Far above any summed squared distance: a stretch that empties a line's
// reach is taken only when every stretch does.
constexpr double kOutOfReach = 1e6;

// How far, in pixels, a line of this reach would be from it the next step
// at d pixels from the centre line (g: the growth at that age).
double ShortBy(const LineReach& reach, double g, int d) {
  return std::max(0.0, std::max(reach.low * g - (d + kTrackingReach), (d - kTrackingReach) - reach.high * g));
}

// What it costs to put the line d pixels from the centre line: nothing
// within its reach, otherwise more the further it falls short.
double ReachCost(double shortBy) { return shortBy > 0 ? kOutOfReach * (1 + shortBy) : 0; }

// The reach of a line after the next step at d pixels from the centre line;
// a reach that the step empties is left as the one place nearest to both.
LineReach NextReach(const LineReach& reach, int d) {
  const double g = GrowthAfter(reach.age + 1);
  LineReach next{std::max(reach.low, (d - kTrackingReach) / g), std::min(reach.high, (d + kTrackingReach) / g),
                 reach.age + 1, ShortBy(reach, g, d)};
  if (next.low > next.high) next.low = next.high = (next.low + next.high) / 2;
  return next;
}

template <int kLength>
void PrefixReachCosts(const LineReach* reach, int centre, LineCosts& c) {
  c.movedIn[0] = c.stays[0] = c.movedOut[0] = 0;
  for (int i = 0; i < kLength; ++i) {
    const double g = GrowthAfter(reach[i].age + 1);
    c.movedIn[i + 1] = c.movedIn[i] + ReachCost(ShortBy(reach[i], g, i - 1 - centre));
    c.stays[i + 1] = c.stays[i] + ReachCost(ShortBy(reach[i], g, i - centre));
    c.movedOut[i + 1] = c.movedOut[i] + ReachCost(ShortBy(reach[i], g, i + 1 - centre));
  }
}

LineReach NewReach(int d) { return LineReach{d - kTrackingReach, d + kTrackingReach, 0, 0}; }

template <int kLength>
void StretchReach(LineReach* reach, int centre, int a, bool moves) {
  if (!moves) {
    for (int i = 0; i < kLength; ++i) reach[i] = NextReach(reach[i], i - centre);
    return;
  }
  StretchLine<kLength>(reach, centre, a, [&](int i, LineReach) { return NewReach(i - centre); });
  for (int i = 0; i < kLength; ++i)
    if (i != centre - 1 - a && i != centre + 1 + a) reach[i] = NextReach(reach[i], i - centre);
}

// The inserted lines land where they belong (cost 0); the outermost lines
// fall off the frame.
double MovedCost(const LineCosts& c, int length, int centre, int a) {
  return Sum(c.movedIn, 1, centre - 1 - a) + Sum(c.stays, centre - a, centre + a) +
         Sum(c.movedOut, centre + 1 + a, length - 2);
}

}  // namespace

namespace {

// kZoomPerStep to the powers from..to-1.
std::vector<double> Powers(uint32_t from, uint32_t to) {
  std::vector<double> powers(to - from);
  for (uint32_t k = from; k < to; ++k) powers[k - from] = std::pow(kZoomPerStep, static_cast<double>(k));
  return powers;
}

// A recording's plan asks for ages up to about 20,000; the tracking path's
// lines grow older. Each table is made when first needed, so a recording
// starts without the larger one.
constexpr uint32_t kYoungAges = 1u << 15;
constexpr uint32_t kTabledAges = 1u << 17;

}  // namespace

double GrowthAfter(uint32_t age) {
  if (age < kYoungAges) {
    static const std::vector<double> young = Powers(0, kYoungAges);
    return young[age];
  }
  if (age < kTabledAges) {
    static const std::vector<double> old = Powers(kYoungAges, kTabledAges);
    return old[age - kYoungAges];
  }
  return std::pow(kZoomPerStep, static_cast<double>(age));
}

void StartTrackingGrid(TrackingGrid& grid) {
  for (int x = 0; x < kFrameWidth; ++x) grid.column[x] = x;
  for (int y = 0; y < kFrameHeight; ++y) grid.row[y] = y;
  for (int x = 0; x < kFrameWidth; ++x) grid.columnReach[x] = NewReach(x - kCentreX);
  for (int y = 0; y < kFrameHeight; ++y) grid.rowReach[y] = NewReach(y - kCentreY);
}

void AdvanceTrackingGrid(TrackingGrid& grid, uint8_t a) {
  for (double& p : grid.column) p = kCentreX + kZoomPerStep * (p - kCentreX);
  for (double& p : grid.row) p = kCentreY + kZoomPerStep * (p - kCentreY);
  StretchLine<kFrameWidth>(grid.column, kCentreX, a, [](int i, double) { return static_cast<double>(i); });
  if (a <= kLargestRowStretch) {
    // Rows inserted for kLargestRowStretch are not refilled: they stay copies.
    StretchLine<kFrameHeight>(grid.row, kCentreY, a,
                              [a](int i, double copy) { return a <= kLargestRowRefill ? i : copy; });
  }
  StretchReach<kFrameWidth>(grid.columnReach, kCentreX, a, true);
  StretchReach<kFrameHeight>(grid.rowReach, kCentreY, a, a <= kLargestRowRefill);
}

uint8_t ChooseTrackingStretch(const TrackingGrid& grid) {
  LineCosts columns, rows, columnReach, rowReach;
  PrefixCosts<kFrameWidth>(grid.column, kCentreX, columns);
  PrefixCosts<kFrameHeight>(grid.row, kCentreY, rows);
  PrefixReachCosts<kFrameWidth>(grid.columnReach, kCentreX, columnReach);
  PrefixReachCosts<kFrameHeight>(grid.rowReach, kCentreY, rowReach);
  const double rowsStill = Sum(rows.stays, 0, kFrameHeight - 1) + Sum(rowReach.stays, 0, kFrameHeight - 1);
  uint8_t best = 0;
  double bestCost = INFINITY;
  for (int a = 0; a <= kLargestStretch; ++a) {
    if (a == kLargestRowStretch) continue;
    const double rowCost = a <= kLargestRowRefill ? MovedCost(rows, kFrameHeight, kCentreY, a) +
                                                        MovedCost(rowReach, kFrameHeight, kCentreY, a)
                                                  : rowsStill;
    const double cost =
        MovedCost(columns, kFrameWidth, kCentreX, a) + MovedCost(columnReach, kFrameWidth, kCentreX, a) + rowCost;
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

// The bytes of src/recorder/default_path.dat, compiled in.
extern const uint8_t kDefaultPathBytes[];
extern const size_t kDefaultPathLength;

const std::vector<uint8_t>& DefaultTrackingPath() {
  static const std::vector<uint8_t> path(kDefaultPathBytes, kDefaultPathBytes + kDefaultPathLength);
  return path;
}
