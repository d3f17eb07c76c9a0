#include <algorithm>
#include <cmath>
#include <cstring>

#include "recorder/recorder.h"

namespace {

// The offset a line is given, kept strictly between its neighbours so that
// the grid never folds over.
double InsertedOffset(double planned, double before, double after) {
  if (planned > before && planned < after) return planned;
  return before + (after - before) / 2;
}

// Offsets of a line of columns or rows after the stretch: the inserted
// lines sit where the plan places them (place(number), in spacings from the
// centre), unless the player leaves them as copies (rows for a = 98).
template <int kLength, typename Place>
void StretchOffsets(double* offset, int centre, int a, double spacing, bool placeInserted, uint32_t step,
                    Place&& place) {
  const uint32_t first = FirstInsertedLine(kLength, step);
  StretchLine<kLength>(offset, centre, a, [&](int i, double copy) {
    if (!placeInserted) return copy;
    const double planned = place(i < centre ? first : first + 1, i - centre) * spacing;
    return i + 1 < kLength ? InsertedOffset(planned, offset[i - 1], offset[i + 1]) : planned;
  });
}

// Marks the recorder off the plan when the plan did not foresee its step
// with this stretch: once off the plan, its lines stand elsewhere for good.
void MarkIfOffPlan(Recorder& recorder, uint8_t a) {
  const std::vector<uint8_t>& planned = PlannedStretches(*recorder.plan);
  if (recorder.step > planned.size() || planned[recorder.step - 1] != a) recorder.offPlan = true;
}

// The limit for a batch of values: good for as long as the longest lived
// of its pixels is on screen, that is while both its column and its row are.
int BatchIterationLimit(const Recorder& recorder, const RefillBatch& batch, bool foreseen) {
  if (!foreseen) return LifetimeIterationLimit(recorder, recorder.deepestStep);
  LinePlanner& plan = *recorder.plan;
  uint32_t last = 0;
  for (int i = 0; i < batch.count; ++i)
    last = std::max(last, PlannedPixelLast(plan, recorder.columnLine[batch.x[i]], recorder.rowLine[batch.y[i]]));
  return LifetimeIterationLimit(recorder, last);
}

// Values at offsets from the centre (real part, and the centre's imaginary
// part minus the point's, in the recorder's units): plain doubles while they
// suffice, the deep engine past them.
void OffsetValues(const Recorder& recorder, const double* re, const double* im, int count, int maxIterations,
                  uint8_t* values) {
  if (recorder.step >= recorder.deepFrom) {
    DeepOffsetValues(recorder, re, im, count, maxIterations, values);
    return;
  }
  std::vector<double> reals(static_cast<size_t>(count)), imaginaries(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    reals[i] = recorder.view.centreRe + re[i];
    imaginaries[i] = recorder.view.centreIm - im[i];
  }
  PointValues(recorder.view, reals.data(), imaginaries.data(), count, maxIterations, values);
}

// The batch's points are computed with the likely dear ones first: those
// whose neighbour, doubled into their place by the stretch, is black, and
// so likely to run to the limit too. Each point's value is its own, in any
// order; together, the dear ones share the lanes of a group and start
// first on the cores, instead of holding up a group of cheap ones or
// finishing alone on one core.
void ComputeBatch(Recorder& recorder, RefillBatch& batch, bool foreseen, FrameBuffer frame, std::vector<uint8_t>* out) {
  int order[RefillBatch::kCapacity];
  int placed = 0;
  for (const bool black : {true, false})
    for (int i = 0; i < batch.count; ++i)
      if ((frame.pixels[batch.position[i]] == 0) == black) order[placed++] = i;
  double re[RefillBatch::kCapacity], im[RefillBatch::kCapacity];
  for (int k = 0; k < batch.count; ++k) {
    re[k] = recorder.columnOffset[batch.x[order[k]]];
    im[k] = recorder.rowOffset[batch.y[order[k]]];
  }
  uint8_t values[RefillBatch::kCapacity];
  OffsetValues(recorder, re, im, batch.count, BatchIterationLimit(recorder, batch, foreseen), values);
  for (int k = 0; k < batch.count; ++k) batch.value[order[k]] = values[k];
  if (out) out->insert(out->end(), batch.value, batch.value + batch.count);
  recorder.valueCount += static_cast<uint64_t>(batch.count);
}

// The values of the pixels inside the border, in the order of the initial
// picture, at the offsets from the centre that re(x) and im(y) give, each
// with the iteration limit limit(x, y). Pixels of one limit are computed
// together.
template <typename Re, typename Im, typename Limit>
std::vector<uint8_t> InnerPixelValues(const Recorder& recorder, Re&& re, Im&& im, Limit&& limit) {
  struct Pixel {
    int limit;
    int index;
  };
  std::vector<Pixel> pixels;
  pixels.reserve(kInitialFrameValues);
  ForEachInnerPixel([&](int16_t x, int16_t y) { pixels.push_back({limit(x, y), static_cast<int>(pixels.size())}); });
  std::vector<double> reals(pixels.size()), imaginaries(pixels.size());
  size_t next = 0;
  ForEachInnerPixel([&](int16_t x, int16_t y) {
    reals[next] = re(x);
    imaginaries[next++] = im(y);
  });
  std::stable_sort(pixels.begin(), pixels.end(), [](const Pixel& p, const Pixel& q) { return p.limit < q.limit; });
  std::vector<double> groupRe, groupIm;
  std::vector<uint8_t> groupValues, values(pixels.size());
  for (size_t first = 0; first < pixels.size();) {
    size_t end = first;
    groupRe.clear();
    groupIm.clear();
    for (; end < pixels.size() && pixels[end].limit == pixels[first].limit; ++end) {
      groupRe.push_back(reals[pixels[end].index]);
      groupIm.push_back(imaginaries[pixels[end].index]);
    }
    groupValues.resize(groupRe.size());
    OffsetValues(recorder, groupRe.data(), groupIm.data(), static_cast<int>(groupRe.size()), pixels[first].limit,
                 groupValues.data());
    for (size_t i = first; i < end; ++i) values[pixels[i].index] = groupValues[i - first];
    first = end;
  }
  return values;
}

// A unit in the last place of a double of magnitude up to m, or a little more.
double UnitInTheLastPlace(double m) { return std::ldexp(m, -52); }

// Neighbouring lines must stay this many units of the last place apart:
// closer, the rounding of a line's coordinate, or of the first iterate made
// from it, could give two neighbouring lines the same values.
constexpr double kUnitsApart = 8;

// Whether, at this column spacing, every pair of neighbouring columns and
// every pair of neighbouring rows of the view still starts distinct orbits.
// The pixels' coordinates are the centre's plus an offset, rounded at the
// scale of the largest of them (a floor of 1e-3 keeps views at the origin
// from zooming past where a picture there has anything left to show). For a
// Mandelbrot view the first iterate is the coordinate itself. For a Julia
// view it is z*z + c, rounded at the scale of |c| and |z|^2, while it moves
// by only 2|z| times the spacing from line to line: near the origin far
// less than the spacing itself. Neighbouring columns differ most in the
// row where |z| is largest, and least in the column closest to re = 0.
// The lines stand where their plan places them, the closest two neighbours
// this share of the spacing apart.
bool LinesStayApart(const ZoomView& view, double spacing, double closest = 1) {
  const double halfWidth = kCentreX * spacing;
  const double halfHeight = kCentreY * kRowSpacing * spacing;
  const double largestRe = std::fabs(view.centreRe) + halfWidth;
  const double largestIm = std::fabs(view.centreIm) + halfHeight;
  const double unit = UnitInTheLastPlace(std::max({largestRe, largestIm, 1e-3}));
  if (closest * spacing <= kUnitsApart * unit) return false;
  if (!view.julia) return true;
  const double nearestRe = std::max(0.0, std::fabs(view.centreRe) - halfWidth);
  const double nearestIm = std::max(0.0, std::fabs(view.centreIm) - halfHeight);
  const double firstIterate = std::max(largestRe * largestRe + largestIm * largestIm + std::fabs(view.juliaRe),
                                       2 * largestRe * largestIm + std::fabs(view.juliaIm));
  const double iterateUnit = UnitInTheLastPlace(firstIterate);
  const double columnsApart = 2 * spacing * std::hypot(nearestRe, largestIm);
  const double rowsApart = 2 * kRowSpacing * spacing * std::hypot(largestRe, nearestIm);
  return closest * std::min(columnsApart, rowsApart) > kUnitsApart * iterateUnit;
}

}  // namespace

int StepIterationLimit(const ZoomView& view, uint32_t step) {
  if (view.maxIterations > 0) return view.maxIterations;
  const double octaves = Log2ZoomAt(view, step);
  return 1000 + static_cast<int>(250 * std::max(0.0, octaves));
}

uint32_t PrecisionStepLimit(const ZoomView& view) {
  if (view.widthExponent != 0) return 0;  // narrower than any double can span
  const double first = view.width / kFrameWidth;
  if (!LinesStayApart(view, first)) return 0;
  // The lines come closer with every step, so the last step at which they
  // stay apart is found by halving.
  uint32_t apart = 0, together = kMostSteps;
  if (LinesStayApart(view, first / std::pow(kZoomPerStep, together))) return together;
  while (together - apart > 1) {
    const uint32_t middle = apart + (together - apart) / 2;
    if (LinesStayApart(view, first / std::pow(kZoomPerStep, middle))) apart = middle;
    else together = middle;
  }
  return apart;
}

namespace {

// The grid of the first view, its lines where the plan places them.
void StartGrid(Recorder& recorder, const ZoomView& view, const std::vector<uint8_t>& stretches) {
  recorder.view = view;
  recorder.plan = StartLinePlan(stretches);
  recorder.spacing = view.width / kFrameWidth;
  LinePlanner& plan = *recorder.plan;
  for (int x = 0; x < kFrameWidth; ++x)
    recorder.columnOffset[x] = PlannedColumnPlace(plan, static_cast<uint32_t>(x)) * recorder.spacing;
  for (int y = 0; y < kFrameHeight; ++y)
    recorder.rowOffset[y] = PlannedRowPlace(plan, static_cast<uint32_t>(y)) * recorder.spacing * kRowSpacing;
  for (uint32_t x = 0; x < kFrameWidth; ++x) recorder.columnLine[x] = x;
  for (uint32_t y = 0; y < kFrameHeight; ++y) recorder.rowLine[y] = y;
  recorder.step = 0;
  recorder.offPlan = false;
}

// Offsets are rescaled before the spacing falls this low: exactly, by a
// power of two, and far from the bottom of the double range.
constexpr double kSmallestSpacing = 0x1p-600;

// The grid of the next step, stretched by a; true when the plan foresaw
// this step and all before it.
bool StretchGrid(Recorder& recorder, uint8_t a) {
  ++recorder.step;
  recorder.spacing /= kZoomPerStep;
  if (recorder.spacing < kSmallestSpacing) {
    for (double& o : recorder.columnOffset) o = std::ldexp(o, 600);
    for (double& o : recorder.rowOffset) o = std::ldexp(o, 600);
    recorder.spacing = std::ldexp(recorder.spacing, 600);
    recorder.offsetExponent -= 600;
  }
  MarkIfOffPlan(recorder, a);
  const bool foreseen = !recorder.offPlan;
  // Past the plan, or off it, a line sits where the ideal view of its
  // birth step puts it.
  LinePlanner& plan = *recorder.plan;
  auto columnPlace = [&](uint32_t line, int ideal) { return foreseen ? PlannedColumnPlace(plan, line) : ideal; };
  auto rowPlace = [&](uint32_t line, int ideal) { return foreseen ? PlannedRowPlace(plan, line) : ideal; };
  StretchOffsets<kFrameWidth>(recorder.columnOffset, kCentreX, a, recorder.spacing, true, recorder.step, columnPlace);
  StretchLineNumbers<kFrameWidth>(recorder.columnLine, kCentreX, a, recorder.step);
  if (a <= kLargestRowStretch) {
    StretchOffsets<kFrameHeight>(recorder.rowOffset, kCentreY, a, recorder.spacing * kRowSpacing,
                                 a <= kLargestRowRefill, recorder.step, rowPlace);
    StretchLineNumbers<kFrameHeight>(recorder.rowLine, kCentreY, a, recorder.step);
  }
  return foreseen;
}

// The plan of a recording's lines is made anew at most this many times for
// its stop.
constexpr int kMostPlanRounds = 16;

// Gaps below this share of the spacing count as this one: a path that
// folds its lines together repeats them whatever the precision, and its
// zoom stops no more than a dozen octaves early for them.
constexpr double kClosestCounted = 0x1p-12;

// The least gap between neighbouring lines, columns or rows (rows in units
// of their own spacing), as a share of the spacing.
double ClosestLines(const Recorder& recorder) {
  double closest = 1;
  for (int x = 1; x < kFrameWidth; ++x)
    closest = std::min(closest, (recorder.columnOffset[x] - recorder.columnOffset[x - 1]) / recorder.spacing);
  const double rowSpacing = recorder.spacing * kRowSpacing;
  for (int y = 1; y < kFrameHeight; ++y)
    closest = std::min(closest, (recorder.rowOffset[y] - recorder.rowOffset[y - 1]) / rowSpacing);
  return std::max(closest, kClosestCounted);
}

// The last step of these stretches whose lines all stay apart.
uint32_t LinesApartAlong(const ZoomView& view, const std::vector<uint8_t>& stretches) {
  Recorder grid;
  StartGrid(grid, view, stretches);
  if (!LinesStayApart(view, view.width / kFrameWidth, ClosestLines(grid))) return 0;
  for (uint32_t step = 1; step <= stretches.size(); ++step) {
    StretchGrid(grid, stretches[step - 1]);
    if (!LinesStayApart(view, grid.spacing, ClosestLines(grid))) return step - 1;
  }
  return static_cast<uint32_t>(stretches.size());
}

}  // namespace

uint32_t PlacedLinesStepLimit(const ZoomView& view, const std::vector<uint8_t>& path, uint32_t limit, uint32_t target) {
  // The plan places a line for the life it has within the stretches
  // planned, so a shorter plan places the last lines anew: the walk is
  // repeated until the plan ends where its lines stay apart.
  auto planned = static_cast<uint32_t>(std::min<uint64_t>(limit, uint64_t{target} + kLongestSearchForValues));
  for (int round = 0; round < kMostPlanRounds; ++round) {
    const uint32_t apart = LinesApartAlong(view, WalkedStretches(path, planned));
    if (apart >= planned) return planned == limit || round > 0 ? planned : limit;
    planned = apart;
  }
  return planned;
}

void StartRecorder(Recorder& recorder, const ZoomView& view, const std::vector<uint8_t>& stretches,
                   uint32_t deepestStep) {
  StartGrid(recorder, view, stretches);
  recorder.deepestStep = deepestStep;
  recorder.maxIterations = StepIterationLimit(view, deepestStep);
  recorder.valueCount = 0;
  recorder.offsetExponent = view.widthExponent;
  recorder.deep.reset();
  // A recording that goes past double precision changes to the deep engine
  // well before doubles run out, where their rounding moves a pixel by no
  // more than a millionth of its width: no seam shows where the values'
  // arithmetic changes. Recordings that stay within doubles keep them.
  const uint32_t doubles = PrecisionStepLimit(view);
  const size_t last = std::max<size_t>(deepestStep, stretches.size());
  recorder.deepFrom = UINT32_MAX;
  if (!view.julia && last > doubles) {
    recorder.deepFrom = doubles > kDeepBeforeDoublesEnd ? doubles - kDeepBeforeDoublesEnd : 0;
    StartDeepZoom(recorder);
  }
  // Fixed before the first value: a pixel keeps its band beside neighbours
  // computed at other depths.
  recorder.view.colouring = ChosenColouring(recorder);
}

int LifetimeIterationLimit(const Recorder& recorder, uint32_t lastStep) {
  return StepIterationLimit(recorder.view, std::max(recorder.step, std::min(lastStep, recorder.deepestStep)));
}

void RecordInitialFrame(Recorder& recorder, FrameBuffer frame, std::vector<uint8_t>* out) {
  if (recorder.deepFrom == 0) ReadyDeepZoom(recorder);
  // Lives are rounded up to whole blocks of steps, so that few groups of
  // pixels share a limit; the centre pixel never moves and needs the
  // deepest step's.
  constexpr uint32_t kLifeBlock = 64;
  LinePlanner& plan = *recorder.plan;
  const std::vector<uint8_t> values = InnerPixelValues(
      recorder, [&](int x) { return recorder.columnOffset[x]; }, [&](int y) { return recorder.rowOffset[y]; },
      [&](int x, int y) {
        const uint32_t last = PlannedPixelLast(plan, recorder.columnLine[x], recorder.rowLine[y]);
        return LifetimeIterationLimit(recorder, (last + kLifeBlock - 1) / kLifeBlock * kLifeBlock);
      });
  size_t next = 0;
  FillInitialFrameFrom(frame, [&](int16_t, int16_t) { return values[next++]; });
  if (out) out->insert(out->end(), values.begin(), values.end());
  recorder.valueCount += values.size();
}

namespace {

// One step of the recorder, its values from fill(batch, foreseen).
template <typename Fill>
int AdvanceRecorder(Recorder& recorder, FrameBuffer frame, uint8_t a, Fill&& fill) {
  const bool foreseen = StretchGrid(recorder, a);  // this step and all before it
  if (recorder.step >= recorder.deepFrom) ReadyDeepZoom(recorder);
  StretchFrame(frame, a);
  const uint64_t before = recorder.valueCount;
  RefillInsertedLinesInBatches(frame, a, [&](RefillBatch& batch) { fill(batch, foreseen); });
  return static_cast<int>(recorder.valueCount - before);
}

}  // namespace

int RecordStep(Recorder& recorder, FrameBuffer frame, uint8_t a, std::vector<uint8_t>* out) {
  return AdvanceRecorder(recorder, frame, a, [&](RefillBatch& batch, bool foreseen) {
    ComputeBatch(recorder, batch, foreseen, frame, out);
  });
}

int ReplayStep(Recorder& recorder, FrameBuffer frame, uint8_t a, const std::vector<uint8_t>& values, size_t& next,
               std::vector<uint8_t>* out) {
  bool ranOut = false;
  const int taken = AdvanceRecorder(recorder, frame, a, [&](RefillBatch& batch, bool) {
    const size_t count = static_cast<size_t>(batch.count);
    if (values.size() - next < count) {
      ranOut = true;
      std::fill(batch.value, batch.value + count, 0);
    } else {
      std::copy(values.begin() + static_cast<ptrdiff_t>(next), values.begin() + static_cast<ptrdiff_t>(next + count),
                batch.value);
      if (out) out->insert(out->end(), batch.value, batch.value + count);
    }
    next = std::min(values.size(), next + count);
    recorder.valueCount += count;
  });
  return ranOut ? -1 : taken;
}

void AddDistance(TrackingError& error, double distance) {
  error.largest = std::max(error.largest, distance);
  error.sum += distance;
  ++error.count;
}

void AddErrors(TrackingError& error, const TrackingError& more) {
  error.largest = std::max(error.largest, more.largest);
  error.sum += more.sum;
  error.count += more.count;
}

void AddTrackingError(const Recorder& recorder, TrackingError& error) {
  auto add = [&error](double distance) { AddDistance(error, distance); };
  for (int x = 0; x < kFrameWidth; ++x) add(std::fabs(kCentreX + recorder.columnOffset[x] / recorder.spacing - x));
  const double rowSpacing = recorder.spacing * kRowSpacing;
  for (int y = 0; y < kFrameHeight; ++y) add(std::fabs(kCentreY + recorder.rowOffset[y] / rowSpacing - y));
}

double DifferenceFromIdealRender(const Recorder& recorder, FrameBuffer frame) {
  const int limit = StepIterationLimit(recorder.view, recorder.step);
  const std::vector<uint8_t> values = InnerPixelValues(
      recorder, [&](int x) { return (x - kCentreX) * recorder.spacing; },
      [&](int y) { return (y - kCentreY) * recorder.spacing * kRowSpacing; }, [&](int, int) { return limit; });
  size_t differing = 0, next = 0;
  ForEachInnerPixel([&](int16_t x, int16_t y) {
    if (values[next++] != PixelAt(frame, x, y)) ++differing;
  });
  return static_cast<double>(differing) / static_cast<double>(values.size());
}

RenderAgreement CompareWithGridRender(const Recorder& recorder, FrameBuffer frame) {
  const int limit = StepIterationLimit(recorder.view, recorder.step);
  const std::vector<uint8_t> values = InnerPixelValues(
      recorder, [&](int x) { return recorder.columnOffset[x]; }, [&](int y) { return recorder.rowOffset[y]; },
      [&](int, int) { return limit; });
  size_t differing = 0, falseBlack = 0, next = 0;
  ForEachInnerPixel([&](int16_t x, int16_t y) {
    const uint8_t shown = PixelAt(frame, x, y), truth = values[next++];
    differing += shown != truth;
    falseBlack += shown == 0 && truth != 0;
  });
  const double pixels = static_cast<double>(values.size());
  return RenderAgreement{1 - static_cast<double>(differing) / pixels, static_cast<double>(falseBlack) / pixels};
}

const std::vector<ZoomLocation>& ZoomLocations() {
  static const std::vector<ZoomLocation> locations = [] {
    std::vector<ZoomLocation> views;
    for (const Place& place : Places())
      if (place.depth == PlaceDepth::kDoubles) views.push_back({place.name, PlaceView(place)});
    return views;
  }();
  return locations;
}
