// The lives of the frame's lines along a recording's stretch parameters, and
// where each line is best placed for the whole of its life.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>

#include "recorder/recorder.h"

namespace {

// Ages beyond this are counted as this one when a line's growth is worked
// out: no path that zooms keeps a line on screen for so long (lines leave
// within about a thousand steps), and the growth would overflow.
constexpr uint32_t kLongestAge = 20000;

// The last step of a line still on screen as far as the plan has come.
constexpr uint32_t kNotYetEnded = UINT32_MAX;

// A line on screen during the plan: where it stands now (in pixels from the
// centre line), since which age, and the places it stood at so far.
//
// At age k a line placed at u pixels from the centre at its birth stands at
// u * kZoomPerStep^k in the ideal view of that step, while the stretch has
// it at d pixels from the centre line. Between two moves d stays and the
// ideal place grows, so the distance is largest at the first or the last
// age of each stand: those two ages are all that matter. A stand at d at age
// k asks |u g - d| <= e with g = kZoomPerStep^k, kept as |u - r| <= e w with
// r = d / g and w = 1 / g.
struct LiveLine {
  uint32_t number = 0;
  uint32_t born = 0;
  int32_t at = 0;      // pixels from the centre line
  uint32_t since = 0;  // age at which it came there
  std::vector<double> r, w;
};

void AddStand(LiveLine& line, uint32_t age) {
  const double g = GrowthAfter(std::min(age, kLongestAge));
  line.r.push_back(line.at / g);
  line.w.push_back(1 / g);
}

// The stand from line.since to lastAge is over.
void EndStand(LiveLine& line, uint32_t lastAge) {
  AddStand(line, line.since);
  if (lastAge != line.since) AddStand(line, lastAge);
}

// The place at birth u (in pixels from the centre) that keeps the line
// closest to its ideal places over all its stands in the worst case: the
// least e for which some u has every |u - r_j| <= e w_j. With
// low(e) = max_j (r_j - e w_j) and high(e) = min_j (r_j + e w_j), the gap
// low - high is convex, piecewise linear and falling in e; Newton's method
// from e = 0 stays below its root and reaches it in a few steps.
double BestPlace(const LiveLine& line) {
  const size_t n = line.r.size();
  const double* r = line.r.data();
  const double* w = line.w.data();
  double e = 0;
  for (int round = 0; round < 64; ++round) {
    double low = -INFINITY, high = INFINITY, lowSlope = 0, highSlope = 0;
    for (size_t j = 0; j < n; ++j) {
      const double below = r[j] - e * w[j], above = r[j] + e * w[j];
      if (below > low) low = below, lowSlope = w[j];
      if (above < high) high = above, highSlope = w[j];
    }
    const double gap = low - high;
    // Closer than rounding can tell, the two bounds meet.
    if (gap <= 1e-12 * (std::fabs(low) + 1) || lowSlope + highSlope == 0) return (low + high) / 2;
    e += gap / (lowSlope + highSlope);
  }
  double low = -INFINITY, high = INFINITY;
  for (size_t j = 0; j < n; ++j) {
    low = std::max(low, r[j] - e * w[j]);
    high = std::min(high, r[j] + e * w[j]);
  }
  return (low + high) / 2;
}

// The lines of one direction (columns or rows) during the plan.
template <int kLength>
struct LinesOfOneWay {
  static constexpr int kCentre = kLength / 2;
  std::vector<LiveLine> slots;  // the lines on screen, by slot
  std::vector<uint32_t> freeSlots;
  uint32_t slot[kLength];  // the slot of the line at each place
  std::vector<uint32_t>* last;
  std::vector<double>* place;

  uint32_t Born(uint32_t number, uint32_t step, int at) {
    if (number >= last->size()) {
      last->resize(number + 1, kNotYetEnded);
      place->resize(number + 1, 0);
    }
    uint32_t s;
    if (freeSlots.empty()) {
      s = static_cast<uint32_t>(slots.size());
      slots.emplace_back();
    } else {
      s = freeSlots.back();
      freeSlots.pop_back();
    }
    LiveLine& line = slots[s];
    line.number = number;
    line.born = step;
    line.at = at;
    line.since = 0;
    line.r.clear();
    line.w.clear();
    return s;
  }

  // The centre line never moves (the stretch moves lines away from it), so
  // it stays on screen to the end at its first place: its end is known from
  // the start, and is worked out as the end of the plan will work it out.
  void Start(std::vector<uint32_t>& lastStep, std::vector<double>& bestPlace, uint32_t steps) {
    last = &lastStep;
    place = &bestPlace;
    for (int i = 0; i < kLength; ++i) slot[i] = Born(static_cast<uint32_t>(i), 0, i - kCentre);
    LiveLine centre = slots[slot[kCentre]];
    EndStand(centre, steps);
    (*last)[centre.number] = steps;
    (*place)[centre.number] = BestPlace(centre);
  }

  void Ends(uint32_t s, uint32_t lastStep) {
    LiveLine& line = slots[s];
    EndStand(line, lastStep - line.born);
    (*last)[line.number] = lastStep;
    (*place)[line.number] = BestPlace(line);
    freeSlots.push_back(s);
  }

  // One step of the stretch a at this step: the outermost two fall off
  // (their last step on screen was the one before), the inserted two are
  // born, and every line that moved starts a new stand.
  void Step(int a, uint32_t step) {
    Ends(slot[0], step - 1);
    Ends(slot[kLength - 1], step - 1);
    const uint32_t first = FirstInsertedLine(kLength, step);
    StretchLine<kLength>(slot, kCentre, a,
                         [&](int i, uint32_t) { return Born(i < kCentre ? first : first + 1, step, i - kCentre); });
    for (int i = 0; i < kLength; ++i) {
      LiveLine& line = slots[slot[i]];
      if (line.at == i - kCentre) continue;
      EndStand(line, step - 1 - line.born);
      line.at = i - kCentre;
      line.since = step - line.born;
    }
  }

  void Finish(uint32_t steps) {
    for (int i = 0; i < kLength; ++i) Ends(slot[i], steps);
  }
};

}  // namespace

struct LinePlanner {
  LinePlan plan;
  LinesOfOneWay<kFrameWidth> columns;
  LinesOfOneWay<kFrameHeight> rows;
  uint32_t planned = 0;  // the steps followed so far
  bool finished = false;
};

namespace {

// One step further, or to the end: the lines still on screen then end with
// the plan.
void PlanNextStep(LinePlanner& planner) {
  const uint32_t steps = static_cast<uint32_t>(planner.plan.stretches.size());
  if (planner.planned == steps) {
    planner.columns.Finish(steps);
    planner.rows.Finish(steps);
    planner.finished = true;
    return;
  }
  const uint32_t step = ++planner.planned;
  const uint8_t a = planner.plan.stretches[step - 1];
  planner.columns.Step(a, step);
  // Rows stand still from 99 on: the two numbers of the step's rows are
  // never on screen. The inserted rows of 98 are copies that take no
  // values (their places go unused).
  if (a <= kLargestRowStretch) planner.rows.Step(a, step);
}

// Whether the plan ever has this line on screen: not the rows of a step
// that inserts none, nor the lines of steps past its end.
bool EverOnScreen(const LinePlan& plan, bool row, uint32_t line) {
  const uint32_t length = row ? kFrameHeight : kFrameWidth;
  if (line < length) return true;
  const uint32_t step = (line - length) / 2 + 1;
  return step <= plan.stretches.size() && (!row || plan.stretches[step - 1] <= kLargestRowStretch);
}

// Whether the plan has seen the line leave the screen.
bool Ended(const std::vector<uint32_t>& last, uint32_t line) {
  return line < last.size() && last[line] != kNotYetEnded;
}

// A line's last step and place are known once it has left the screen; a
// line never on screen has 0 for both, as in PlanLines.
bool Known(const LinePlanner& planner, bool row, uint32_t line) {
  return Ended(row ? planner.plan.rowLast : planner.plan.columnLast, line) || !EverOnScreen(planner.plan, row, line);
}

uint32_t KnownLast(const LinePlanner& planner, bool row, uint32_t line) {
  const std::vector<uint32_t>& last = row ? planner.plan.rowLast : planner.plan.columnLast;
  return Ended(last, line) ? last[line] : 0;
}

double PlannedPlace(LinePlanner& planner, bool row, uint32_t line) {
  while (!Known(planner, row, line)) PlanNextStep(planner);
  const LinePlan& plan = planner.plan;
  return Ended(row ? plan.rowLast : plan.columnLast, line) ? (row ? plan.rowPlace : plan.columnPlace)[line] : 0;
}

}  // namespace

std::shared_ptr<LinePlanner> StartLinePlan(const std::vector<uint8_t>& stretches) {
  auto planner = std::make_shared<LinePlanner>();
  LinePlan& plan = planner->plan;
  plan.stretches = stretches;
  const uint32_t steps = static_cast<uint32_t>(stretches.size());
  planner->columns.Start(plan.columnLast, plan.columnPlace, steps);
  planner->rows.Start(plan.rowLast, plan.rowPlace, steps);
  return planner;
}

const std::vector<uint8_t>& PlannedStretches(const LinePlanner& planner) { return planner.plan.stretches; }

double PlannedColumnPlace(LinePlanner& planner, uint32_t column) { return PlannedPlace(planner, false, column); }

double PlannedRowPlace(LinePlanner& planner, uint32_t row) { return PlannedPlace(planner, true, row); }

uint32_t PlannedPixelLast(LinePlanner& planner, uint32_t column, uint32_t row) {
  for (;;) {
    const bool columnKnown = Known(planner, false, column), rowKnown = Known(planner, true, row);
    if (columnKnown && rowKnown) return std::min(KnownLast(planner, false, column), KnownLast(planner, true, row));
    // A line whose end the plan has not reached is on screen at least up to
    // the step the plan has come to (or born after it), so a known last
    // step up to there is the earlier one. The centre lines' ends are known
    // from the start.
    const uint32_t known = columnKnown ? KnownLast(planner, false, column) : KnownLast(planner, true, row);
    if ((columnKnown || rowKnown) && known <= planner.planned) return known;
    PlanNextStep(planner);
  }
}

std::vector<uint8_t> WalkedStretches(const std::vector<uint8_t>& path, uint32_t steps) {
  std::vector<uint8_t> stretches(steps);
  PathWalk walk{&path};
  for (uint8_t& a : stretches) a = NextWalkedStretch(walk);
  return stretches;
}

namespace {

// Steps between two calls of a check's progress.
constexpr uint32_t kProgressEvery = 4096;

LinePlan PlanLinesShowing(const std::vector<uint8_t>& stretches, const std::function<void(uint32_t)>& progress) {
  const std::shared_ptr<LinePlanner> planner = StartLinePlan(stretches);
  while (!planner->finished) {
    PlanNextStep(*planner);
    if (progress && planner->planned % kProgressEvery == 0) progress(planner->planned);
  }
  LinePlan plan = std::move(planner->plan);
  // The numbers of rows never born (the steps that insert none) keep 0.
  const uint32_t steps = static_cast<uint32_t>(stretches.size());
  plan.rowLast.resize(FirstInsertedLine(kFrameHeight, steps + 1), 0);
  plan.rowPlace.resize(plan.rowLast.size(), 0);
  for (uint32_t& last : plan.rowLast)
    if (last == kNotYetEnded) last = 0;
  return plan;
}

}  // namespace

LinePlan PlanLines(const std::vector<uint8_t>& stretches) { return PlanLinesShowing(stretches, {}); }

PathTracking TrackPath(const std::vector<uint8_t>& path, uint32_t steps, const std::function<void(double)>& progress) {
  // Planning takes about as long as following the grid.
  std::function<void(uint32_t)> planned;
  if (progress) planned = [&](uint32_t step) { progress(0.5 * step / steps); };
  const LinePlan plan = PlanLinesShowing(WalkedStretches(path, steps), planned);
  const uint32_t length = path.size() % 65536 == 0 ? 65536 : static_cast<uint32_t>(path.size() % 65536);
  PathTracking tracking;
  TrackingGrid grid;
  StartTrackingGrid(grid);
  for (int x = 0; x < kFrameWidth; ++x) grid.column[x] = kCentreX + plan.columnPlace[x];
  for (int y = 0; y < kFrameHeight; ++y) grid.row[y] = kCentreY + plan.rowPlace[y];
  uint32_t lastWrap = 0;
  for (uint32_t step = 1; step <= steps; ++step) {
    const uint8_t a = plan.stretches[step - 1];
    if (step % length == 0) lastWrap = step;
    for (double& p : grid.column) p = kCentreX + kZoomPerStep * (p - kCentreX);
    for (double& p : grid.row) p = kCentreY + kZoomPerStep * (p - kCentreY);
    const uint32_t first = FirstInsertedLine(kFrameWidth, step);
    StretchLine<kFrameWidth>(grid.column, kCentreX, a, [&](int i, double) {
      return kCentreX + plan.columnPlace[i < kCentreX ? first : first + 1];
    });
    if (a <= kLargestRowStretch) {
      const uint32_t firstRow = FirstInsertedLine(kFrameHeight, step);
      StretchLine<kFrameHeight>(grid.row, kCentreY, a, [&](int i, double copy) {
        return a <= kLargestRowRefill ? kCentreY + plan.rowPlace[i < kCentreY ? firstRow : firstRow + 1] : copy;
      });
    }
    TrackingError now;
    for (int x = 0; x < kFrameWidth; ++x) AddDistance(now, std::fabs(grid.column[x] - x));
    for (int y = 0; y < kFrameHeight; ++y) AddDistance(now, std::fabs(grid.row[y] - y));
    if (now.largest > tracking.overall.largest) tracking.worstStep = step;
    AddErrors(tracking.overall, now);
    if (step <= kTrackedFirstSteps) AddErrors(tracking.firstSteps, now);
    if (lastWrap && step < lastWrap + kTrackedFirstSteps) AddErrors(tracking.afterWraps, now);
    if (progress && step % kProgressEvery == 0) progress(0.5 + 0.5 * step / steps);
  }
  return tracking;
}
