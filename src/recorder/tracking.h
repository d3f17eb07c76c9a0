// The zoom's geometry: how the stretch parameters move the frame's lines,
// where each line is placed for its life, and the tracking path that keeps
// them close to a true zoom.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "frame/frame.h"

// The ideal view shrinks by this factor each step: with the stretch
// parameter spread over 0..157, a column at distance D from the centre moves
// out by one pixel in D of 158 steps, a growth of 1/158 per step.
constexpr double kZoomPerStep = 159.0 / 158.0;
// kZoomPerStep to the power of age, from a table for the ages that lines
// and paths reach (beyond it, by std::pow).
double GrowthAfter(uint32_t age);
// Rows are spaced this much wider than columns, for a 4:3 picture.
constexpr double kRowSpacing = 1.2;
// Longest path file the player reads whole.
constexpr size_t kLongestPath = 65535;
// The most values a step can take (two whole rows and two whole columns),
// and the most steps a recording can always hold: its size is a signed
// 32-bit count.
constexpr int32_t kMostValuesPerStep = 2 * (kFrameWidth - 2) + 2 * (kFrameHeight - 2);
constexpr uint32_t kMostSteps = (INT32_MAX - kInitialFrameValues) / kMostValuesPerStep;

// Moves the values kept per column (or per row) of the frame as the stretch
// of half-size a moves the lines around the centre line; each inserted line
// then takes inserted(index, copy), copy being the value that the stretch
// doubled into it. Its neighbours are in their new places by then.
template <int kLength, typename T, typename Inserted>
void StretchLine(T* p, int centre, int a, Inserted&& inserted) {
  for (int i = 0; i <= centre - 2 - a; ++i) p[i] = p[i + 1];
  for (int i = kLength - 1; i >= centre + 2 + a; --i) p[i] = p[i - 1];
  p[centre - 1 - a] = inserted(centre - 1 - a, p[centre - a]);
  p[centre + 1 + a] = inserted(centre + 1 + a, p[centre + a]);
}

// Where every column and row of the frame is, in pixels of the ideal view of
// the current step: a true zoom keeps column x at x and row y at y.
//
// Each line also keeps its reach: the places at birth (in pixels from the
// centre) that would have kept it within kTrackingReach of its ideal place
// at every step so far. The recorder places each line for its whole life
// (see LinePlan), so a line can be brought back as long as its reach is not
// empty; a path that empties it leaves that line further off than that.
constexpr double kTrackingReach = 1.45;
struct LineReach {
  double low, high;
  uint32_t age;
  double shortBy;  // pixels by which the last step left the line out of its reach, 0 within it
};
struct TrackingGrid {
  double column[kFrameWidth];
  double row[kFrameHeight];
  LineReach columnReach[kFrameWidth];
  LineReach rowReach[kFrameHeight];
};

void StartTrackingGrid(TrackingGrid& grid);
// One step: the ideal view shrinks, then the stretch a moves the grid as it
// moves the frame; the inserted lines sit exactly where they belong.
void AdvanceTrackingGrid(TrackingGrid& grid, uint8_t a);
// The stretch parameter that keeps every line within its reach, and among
// those the grid closest to the ideal one after this step (least summed
// squared distance); never 98 (whose inserted rows are not refilled and
// would repeat a row of the picture). When none keeps every reach, the one
// that falls short least.
uint8_t ChooseTrackingStretch(const TrackingGrid& grid);
// The default path: tracking stretch parameters, step after step.
std::vector<uint8_t> TrackingPath(size_t length = kLongestPath);
// TrackingPath() as it was once computed and kept: the path zoomrec writes
// when there is none and the demo walks, at no cost at start.
const std::vector<uint8_t>& DefaultTrackingPath();

// The stretch parameters of steps 1..steps as playback walks the path.
std::vector<uint8_t> WalkedStretches(const std::vector<uint8_t>& path, uint32_t steps);

// Where the frame's lines go during a recording, known before its first
// value: the stretch moves lines the same whatever the picture holds. Lines
// are numbered in order of birth: the initial frame's columns 0..319 (rows
// 0..199), then the two columns (rows) each step inserts, the left (top) one
// first; a step that inserts no rows still numbers two.
//
// Each line's place is chosen for its whole life: a line put exactly where
// the ideal view of its birth step has it drifts from its ideal place as the
// path's stretches fall, and the error is multiplied by the zoom as it moves
// out (most of all past the path's wraps, whose bytes do not fit the lines
// on screen). Its place is instead the one that keeps it closest to its
// ideal places in the worst case over all the steps it is on screen.
struct LinePlan {
  std::vector<uint8_t> stretches;    // of steps 1..n
  std::vector<uint32_t> columnLast;  // per column: the last step it is on screen (n when it outlives the plan)
  std::vector<uint32_t> rowLast;
  std::vector<double> columnPlace;  // per column: its place at birth, in pixels of that step from the centre
  std::vector<double> rowPlace;     // per row, in rows of that step from the centre row
};
LinePlan PlanLines(const std::vector<uint8_t>& stretches);
// The same plan, made only as far as it is asked about: a line's last step
// and place are known once the plan has followed the stretches until it
// leaves the screen (a few thousand steps on), so a recording or the demo
// starts without planning all of its steps first. The answers are
// PlanLines's, whatever the order of the questions. One thread at a time.
struct LinePlanner;
std::shared_ptr<LinePlanner> StartLinePlan(const std::vector<uint8_t>& stretches);
const std::vector<uint8_t>& PlannedStretches(const LinePlanner& planner);
double PlannedColumnPlace(LinePlanner& planner, uint32_t column);
double PlannedRowPlace(LinePlanner& planner, uint32_t row);
// The last step on which a pixel of this column and row is on screen: the
// earlier of the two lines' last steps.
uint32_t PlannedPixelLast(LinePlanner& planner, uint32_t column, uint32_t row);
// The first line inserted at a step (its pair is the next).
constexpr uint32_t FirstInsertedLine(int length, uint32_t step) {
  return static_cast<uint32_t>(length) + 2 * (step - 1);
}
// Moves the numbers of the lines of one direction as the stretch moves the
// lines; the inserted two are born.
template <int kLength>
void StretchLineNumbers(uint32_t* line, int centre, int a, uint32_t step) {
  const uint32_t born = FirstInsertedLine(kLength, step);
  StretchLine<kLength>(line, centre, a, [&](int i, uint32_t) { return i < centre ? born : born + 1; });
}

// Distance in pixels between each column's and row's coordinate and where
// the ideal view of a step puts it.
struct TrackingError {
  double largest = 0;
  double sum = 0;
  uint64_t count = 0;
  double Mean() const { return count ? sum / static_cast<double>(count) : 0; }
};
void AddDistance(TrackingError& error, double distance);
void AddErrors(TrackingError& error, const TrackingError& more);

// How closely the lines follow a true zoom along the walk of a path, placed
// as the plan places them (the grid alone, no values): over all the steps,
// over the first ones, and from each wrap of the path on.
constexpr uint32_t kTrackedFirstSteps = 1000;
struct PathTracking {
  TrackingError overall;
  TrackingError firstSteps;
  TrackingError afterWraps;
  uint32_t worstStep = 0;
};
// progress, when given, is told the share done (0..1) now and then.
PathTracking TrackPath(const std::vector<uint8_t>& path, uint32_t steps,
                       const std::function<void(double)>& progress = {});
