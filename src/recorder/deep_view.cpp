// Views past double precision: centres of any length, widths of any
// magnitude, how deep a centre's digits reach, and the recorder's deep
// engine, made ready in the background.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "recorder/recorder.h"

namespace {

// The shortest decimal that gives back the double.
std::string ShortestDigits(double x) {
  char text[40];
  for (int digits = 15; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, x);
    if (std::strtod(text, nullptr) == x) break;
  }
  return text;
}

// Digits after the decimal point, counting the exponent: "1.25e-3" has 5.
int64_t Decimals(const std::string& text) {
  DecimalNumber number;
  std::string problem;
  return ReadDecimal(text, number, problem) ? number.decimals : 0;
}

ExtReal Spacing(const Recorder& recorder) { return MakeExtReal(recorder.spacing, recorder.offsetExponent); }

// The largest offset a pixel on screen can have: lines leave the screen
// once past its edge.
ExtReal LargestOffset(ExtReal spacing) { return spacing * ExtFromDouble(200); }

}  // namespace

std::string CentreDigits(const ZoomView& view, bool imaginary) {
  const std::string& digits = imaginary ? view.centreImDigits : view.centreReDigits;
  if (!digits.empty()) return digits;
  return ShortestDigits(imaginary ? view.centreIm : view.centreRe);
}

bool ReadDecimal(const std::string& text, DecimalNumber& number, std::string& problem) {
  number = {};
  const size_t size = text.size();
  size_t i = 0;
  if (i < size && (text[i] == '+' || text[i] == '-')) number.negative = text[i++] == '-';
  int64_t whole = 0, fraction = 0;  // digits before and after the point
  int64_t firstWhole = -1;          // the place of the first digit that is not 0, when before the point
  bool point = false;
  for (; i < size; ++i) {
    const char c = text[i];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    if (c != '0' && number.zero) {
      number.zero = false;
      if (point) number.power = -(fraction + 1);
      else firstWhole = whole;
    }
    ++(point ? fraction : whole);
  }
  if (firstWhole >= 0) number.power = whole - 1 - firstWhole;
  // Exponent digits are counted only up to one past the limit, so that no
  // length of them overflows.
  int64_t exponent = 0;
  bool exponentDigits = true;
  if (i < size && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    const bool negativeExponent = i < size && text[i] == '-';
    if (i < size && (text[i] == '+' || text[i] == '-')) ++i;
    const size_t first = i;
    for (; i < size && text[i] >= '0' && text[i] <= '9'; ++i)
      exponent = std::min<int64_t>(10 * exponent + (text[i] - '0'), kLargestDecimalExponent + 1);
    exponentDigits = i > first;
    if (negativeExponent) exponent = -exponent;
  }
  if (whole + fraction == 0 || !exponentDigits || i != size) {
    problem = "is not a number";
    return false;
  }
  number.power = number.zero ? 0 : number.power + exponent;
  number.decimals = fraction - exponent;
  if (std::abs(exponent) > kLargestDecimalExponent || std::abs(number.power) > kLargestDecimalExponent) {
    problem = "is out of range: exponents go from -" + std::to_string(kLargestDecimalExponent) + " to " +
              std::to_string(kLargestDecimalExponent);
    return false;
  }
  return true;
}

bool ReadReal(const std::string& text, double& value, std::string& problem) {
  DecimalNumber number;
  if (!ReadDecimal(text, number, problem)) return false;
  value = std::strtod(text.c_str(), nullptr);
  return true;
}

bool SetViewCentre(ZoomView& view, const std::string& re, const std::string& im, std::string& error) {
  double parts[2];
  const std::string* texts[2] = {&re, &im};
  for (int i = 0; i < 2; ++i) {
    std::string problem;
    if (!ReadReal(*texts[i], parts[i], problem)) {
      error = "--center takes two decimal numbers, such as -0.75 or 4.2e-300: '" + *texts[i] + "' " + problem;
      return false;
    }
  }
  if (!std::isfinite(parts[0]) || !std::isfinite(parts[1])) {
    error = "--center " + re + " " + im + " lies outside the plane the set is drawn in: both parts at most " +
            ShortestDigits(kFarthestCoordinate) + " from 0";
    return false;
  }
  view.centreReDigits = re;
  view.centreImDigits = im;
  view.centreRe = parts[0];
  view.centreIm = parts[1];
  return true;
}

namespace {

// Widths a double holds with room to spare stay doubles: the recorder's
// values there are today's.
void StoreWidth(ZoomView& view, ExtReal width) {
  if (width.exponent >= -900) {
    view.width = ExtToDouble(width);
    view.widthExponent = 0;
  } else {
    view.width = width.mantissa;
    view.widthExponent = width.exponent;
  }
}

}  // namespace

bool SetViewWidth(ZoomView& view, const std::string& text, std::string& error) {
  DecimalNumber number;
  std::string problem;
  const bool read = ReadDecimal(text, number, problem);
  // A positive width past the exponents taken is a width the recorder could
  // never reach the end of, or a view far wider than the set.
  if (!read && !number.zero && !number.negative && number.power < -kLargestDecimalExponent) {
    error = "--width " + text + " is too small to represent: the narrowest width taken is 1e-" +
            std::to_string(kLargestDecimalExponent) + ", far narrower than any recording reaches";
    return false;
  }
  if (!read && !number.zero && !number.negative && number.power > kLargestDecimalExponent) {
    error =
        "--width " + text + " is too wide: the set lies within 2 of the origin; at most " + ShortestDigits(kWidestView);
    return false;
  }
  if (!read && number.negative && !number.zero) {
    error = "--width must be a positive number, not '" + text + "'";
    return false;
  }
  if (!read) {
    error = "--width takes a positive decimal number, such as 3 or 4e-1086: '" + text + "' " + problem;
    return false;
  }
  ExtReal width;
  if (number.zero || number.negative || !ParseExtReal(text, width)) {
    error = "--width must be a positive number, not '" + text + "'";
    return false;
  }
  if (!std::isfinite(ExtToDouble(width))) {
    error =
        "--width " + text + " is too wide: the set lies within 2 of the origin; at most " + ShortestDigits(kWidestView);
    return false;
  }
  StoreWidth(view, width);
  return true;
}

namespace {

// Three significant digits (100..999) times 10^(exponent - 2), as printf's
// %.3g writes it, for exponents past a double's too.
std::string ThreeDigitText(int digits, int64_t exponent) {
  char text[48];
  if (std::abs(exponent) < 300) {
    std::snprintf(text, sizeof text, "%.3g", digits * std::pow(10.0, static_cast<double>(exponent - 2)));
  } else {
    std::snprintf(text, sizeof text, "%.3ge%+03lld", digits / 100.0, static_cast<long long>(exponent));
  }
  return text;
}

// What the recorder asks of a first width before it records a step.
bool WidthTaken(ZoomView view, ExtReal width) {
  StoreWidth(view, width);
  return DepthStepLimit(view) > 0;
}

bool WidthTextTaken(ZoomView view, const std::string& text) {
  std::string error;
  return SetViewWidth(view, text, error) && DepthStepLimit(view) > 0;
}

// 10^log10Width.
ExtReal WidthOfLog10(double log10Width) {
  const double log2Width = log10Width * std::log2(10.0);
  const double exponent = std::floor(log2Width);
  return MakeExtReal(std::exp2(log2Width - exponent), static_cast<int64_t>(exponent));
}

}  // namespace

std::string NarrowestWidthText(const ZoomView& view) {
  // Neither the precision's limit nor the digits' shrinks as the width
  // grows, so the widths taken reach from one bound up: found by halving on
  // the logarithm.
  double taken = std::log10(kWidestView), refused = -static_cast<double>(kLargestDecimalExponent);
  if (!WidthTaken(view, WidthOfLog10(taken))) return ShortestDigits(kWidestView);
  if (WidthTaken(view, WidthOfLog10(refused))) return ThreeDigitText(100, -kLargestDecimalExponent);
  while (taken - refused > 1e-9 * std::max(1.0, std::fabs(taken))) {
    const double middle = (taken + refused) / 2;
    (WidthTaken(view, WidthOfLog10(middle)) ? taken : refused) = middle;
  }
  // Rounded up to three digits, then moved by a unit of the last where the
  // logarithm's rounding lands beside the bound: the text itself is taken,
  // and the one below it is not.
  int64_t exponent = static_cast<int64_t>(std::floor(taken));
  int digits = static_cast<int>(std::ceil(100 * std::pow(10.0, taken - static_cast<double>(exponent)) - 1e-6));
  const auto step = [&](int by) {
    digits += by;
    if (digits > 999) {
      digits = 100;
      ++exponent;
    } else if (digits < 100) {
      digits = 999;
      --exponent;
    }
  };
  step(0);
  for (int tries = 0; tries < 10 && !WidthTextTaken(view, ThreeDigitText(digits, exponent)); ++tries) step(1);
  for (int tries = 0; tries < 10; ++tries) {
    step(-1);
    if (!WidthTextTaken(view, ThreeDigitText(digits, exponent))) {
      step(1);
      break;
    }
  }
  return ThreeDigitText(digits, exponent);
}

ZoomView PlaceView(const DeepPlace& place) {
  ZoomView view;
  if (place.depth == PlaceDepth::kDoubles) {
    view.centreRe = std::strtod(place.re, nullptr);
    view.centreIm = std::strtod(place.im, nullptr);
    return view;
  }
  std::string error;
  SetViewCentre(view, place.re, place.im, error);
  view.width = 3.0;
  view.maxIterations = static_cast<int>(place.iterations);
  return view;
}

double Log2ZoomAt(const ZoomView& view, uint32_t step) {
  return std::log2(3.0 / view.width) - static_cast<double>(view.widthExponent) + step * std::log2(kZoomPerStep);
}

uint32_t StepsToPlace(const ZoomView& view, const DeepPlace& place) {
  ExtReal zoom;
  ParseExtReal(place.zoom, zoom);
  const double log2Zoom = static_cast<double>(zoom.exponent) + std::log2(zoom.mantissa);
  const double steps = (log2Zoom - Log2ZoomAt(view, 0)) / std::log2(kZoomPerStep);
  return static_cast<uint32_t>(std::clamp(std::ceil(steps), 1.0, static_cast<double>(kMostSteps)));
}

bool FindMinibrot(const ZoomView& view, Minibrot& found, std::string& error) {
  const MinibrotView from{CentreDigits(view, false),
                          CentreDigits(view, true),
                          std::log2(view.width) + static_cast<double>(view.widthExponent),
                          Log2ZoomAt(view, 0),
                          kFrameHeight * kRowSpacing / kFrameWidth,
                          view.maxIterations > 0 ? view.maxIterations : StepIterationLimit(view, 0)};
  return FindMinibrotFrom(from, found, error);
}

uint32_t StepsToMinibrot(const ZoomView& view, const Minibrot& minibrot) {
  const double log2Zoom = std::log2(3.0 / kMinibrotFraming) - minibrot.log2Size;
  const double steps = (log2Zoom - Log2ZoomAt(view, 0)) / std::log2(kZoomPerStep);
  return static_cast<uint32_t>(std::clamp(std::ceil(steps), 1.0, static_cast<double>(kMostSteps)));
}

void AimAtMinibrot(ZoomView& view, const Minibrot& minibrot, uint32_t& steps) {
  std::string error;
  SetViewCentre(view, minibrot.re, minibrot.im, error);
  if (steps == 0) steps = StepsToMinibrot(view, minibrot);
  const int64_t limit = std::min<int64_t>(kMinibrotIterationsPerPeriod * minibrot.period, kMostIterations);
  if (view.maxIterations == 0 && limit > StepIterationLimit(view, steps)) view.maxIterations = static_cast<int>(limit);
}

std::string FramingProblem(const ZoomView& view, uint32_t steps) {
  if (steps < kFewestMinibrotSteps)
    return "the minibrot already fills the view after " + std::to_string(steps) + (steps == 1 ? " step" : " steps");
  DeepEngine engine;
  DeepSettings settings;
  settings.blaTolerance = view.blaTolerance;
  const double log2Zoom = Log2ZoomAt(view, steps);
  std::string error;
  if (!StartDeepEngine(engine, CentreDigits(view, false), CentreDigits(view, true), ReferencePrecisionBits(log2Zoom),
                       settings, error))
    return error;
  // The picture's corners lie this far from its centre, in units of its width.
  const double log2Width = std::log2(3.0) - log2Zoom;
  const auto exponent = static_cast<int64_t>(std::floor(log2Width));
  const ExtReal width = MakeExtReal(std::exp2(log2Width - static_cast<double>(exponent)), exponent);
  const int limit = StepIterationLimit(view, steps);
  PrepareDeepEngine(engine, limit, width / ExtFromDouble(kFrameWidth), width);
  constexpr int kColumns = 40, kRows = 25;
  std::vector<ExtComplex> offsets;
  for (int y = 0; y < kRows; ++y)
    for (int x = 0; x < kColumns; ++x)
      offsets.push_back(
          MakeExtComplex(width * ExtFromDouble((x + 0.5) / kColumns - 0.5),
                         width * ExtFromDouble((0.5 - (y + 0.5) / kRows) * kFrameHeight * kRowSpacing / kFrameWidth)));
  std::vector<uint8_t> values(offsets.size());
  DeepPointValues(engine, offsets.data(), static_cast<int>(offsets.size()), limit, values.data());
  FreeDeepEngine(engine);
  const auto black =
      static_cast<double>(std::count(values.begin(), values.end(), 0)) / static_cast<double>(values.size());
  if (std::all_of(values.begin(), values.end(), [&](uint8_t v) { return v == values[0]; }))
    return "its framing view at zoom " + ZoomText(view, steps) + " shows one colour";
  if (black > kMostFramingBlack)
    return "its framing view at zoom " + ZoomText(view, steps) + " is " + std::to_string(std::lround(100 * black)) +
           "% black";
  return "";
}

std::string ZoomText(const ZoomView& view, uint32_t step) {
  const double log10Zoom = Log2ZoomAt(view, step) * std::log10(2.0);
  char text[48];
  if (log10Zoom < 300) {
    std::snprintf(text, sizeof text, "%.3g",
                  std::ldexp(3.0 / view.width, static_cast<int>(-view.widthExponent)) * std::pow(kZoomPerStep, step));
  } else {
    const double exponent = std::floor(log10Zoom);
    std::snprintf(text, sizeof text, "%.2fe%.0f", std::pow(10.0, log10Zoom - exponent), exponent);
  }
  return text;
}

// The centre is named to its last digit; pixels may come no closer than
// ten of those.
double Log2ClosestSpacing(const ZoomView& view) {
  const int64_t decimals = std::max(Decimals(CentreDigits(view, false)), Decimals(CentreDigits(view, true)));
  return (1 - static_cast<double>(decimals)) * std::log2(10.0);
}

std::string DigitsDepthText(const ZoomView& view) {
  ZoomView deepest;
  deepest.width = 1;
  deepest.widthExponent = static_cast<int64_t>(std::floor(Log2ClosestSpacing(view) + std::log2(kFrameWidth)));
  deepest.width =
      std::exp2(Log2ClosestSpacing(view) + std::log2(kFrameWidth) - static_cast<double>(deepest.widthExponent));
  return ZoomText(deepest, 0);
}

uint32_t DigitsStepLimit(const ZoomView& view) {
  const double log2Closest = Log2ClosestSpacing(view);
  const double log2Spacing = std::log2(view.width / kFrameWidth) + static_cast<double>(view.widthExponent);
  const double steps = (log2Spacing - log2Closest) / std::log2(kZoomPerStep);
  return steps <= 0 ? 0 : static_cast<uint32_t>(std::min(steps, static_cast<double>(kMostSteps)));
}

uint32_t DepthStepLimit(const ZoomView& view) {
  const uint32_t doubles = PrecisionStepLimit(view);
  if (view.julia) return doubles;
  return std::max(doubles, DigitsStepLimit(view));
}

uint32_t RecordedStepLimit(const ZoomView& view) {
  const uint32_t doubles = PrecisionStepLimit(view);
  const uint32_t depth = DepthStepLimit(view);
  if (depth > doubles || doubles == 0) return depth;
  return std::max(1u, PlacedLinesStepLimit(view, DefaultTrackingPath(), doubles, doubles));
}

namespace {

// The table is built anew once the offsets have shrunk this many octaves
// below those it was built for.
constexpr int64_t kTableRebuildOctaves = 32;

// The reference grows by this many points a slice: far less than a frame's
// time in the page at any depth, so that a build without threads can do
// its slices between the frames.
constexpr int64_t kReferenceSlicePoints = 16;

// One slice of making the engine: its start, a few more points of the
// reference, or, once the reference is complete, the tables. True when the
// engine is ready, or cannot be made (error set).
bool BuildSliceOf(DeepZoom& d) {
  ReferenceOrbit& reference = d.engine.reference;
  if (!reference.state) {
    if (!StartDeepEngine(d.engine, d.re, d.im, d.bits, d.settings, d.error)) return true;
    reference.orbit.reserve(static_cast<size_t>(d.limit + 1));
    return false;
  }
  const int64_t length = static_cast<int64_t>(reference.orbit.size());
  if (!reference.escaped && length < d.limit + 1) {
    ExtendReferenceOrbit(reference, std::min(d.limit + 1, length + kReferenceSlicePoints));
    return false;
  }
  PrepareDeepEngine(d.engine, d.limit, d.spacing, LargestOffset(d.spacing));
  return true;
}

bool RebuildSliceOf(DeepZoom& d) {
  BuildBlaTable(d.engine.reference, d.nextOffset, d.engine.settings.blaTolerance, d.nextTable);
  if (d.shallowRebuild) ConvertBlaTableToDoubles(d.nextTable, d.nextShallowTable);
  return true;
}

// A slice that runs out of memory ends its work and says so.
template <bool (*kSlice)(DeepZoom&)>
bool GuardedSlice(void* context) {
  DeepZoom& d = *static_cast<DeepZoom*>(context);
  try {
    return kSlice(d);
  } catch (const std::bad_alloc&) {
    d.outOfMemory = true;
    return true;
  }
}

constexpr BackgroundSlice BuildSlice = GuardedSlice<BuildSliceOf>;
constexpr BackgroundSlice RebuildSlice = GuardedSlice<RebuildSliceOf>;

}  // namespace

DeepZoom::~DeepZoom() {
  StopBackgroundWork(builder);
  StopBackgroundWork(rebuilder);
  FreeDeepEngine(engine);
}

void StartDeepZoom(Recorder& recorder) {
  auto deep = std::make_shared<DeepZoom>();
  const ZoomView& view = recorder.view;
  const uint32_t deepest = std::max(recorder.deepestStep, recorder.deepFrom);
  deep->bits = ReferencePrecisionBits(Log2ZoomAt(view, deepest + kLongestSearchForValues));
  deep->spacing = Spacing(recorder) / ExtFromDouble(std::pow(kZoomPerStep, recorder.deepFrom));
  deep->limit = recorder.maxIterations;
  deep->re = CentreDigits(view, false);
  deep->im = CentreDigits(view, true);
  deep->started = true;
  deep->settings.blaTolerance = view.blaTolerance;
  StartBackgroundWork(deep->builder, BuildSlice, deep.get());
  recorder.deep = deep;
}

// A table built in the background is taken up this many steps after the
// step that started it, waited for if need be: never when it happens to be
// ready, so that the values do not depend on the cores or the load. Its
// offsets are then at most 2.3 octaves larger than the step's, which its
// radii hardly feel.
constexpr uint32_t kTableLeadSteps = 256;

namespace {

// Memory that ran out in the engine's background work runs out on the
// thread that records, which can say so.
void FinishEngineWork(DeepZoom& deep, BackgroundWork& work) {
  FinishBackgroundWork(work);
  if (deep.outOfMemory) throw std::bad_alloc();
}

void TakeUpNextTable(DeepZoom& deep) {
  FinishEngineWork(deep, deep.rebuilder);
  DeepEngine& engine = deep.engine;
  engine.deepTable = std::move(deep.nextTable);
  engine.shallowTable = std::move(deep.nextShallowTable);
  engine.tableOffset = deep.nextOffset;
}

}  // namespace

void ReadyDeepZoom(Recorder& recorder) {
  if (!recorder.deep) StartDeepZoom(recorder);
  DeepZoom& deep = *recorder.deep;
  FinishEngineWork(deep, deep.builder);
  DeepEngine& engine = deep.engine;
  if (BackgroundWorkStarted(deep.rebuilder) && recorder.step >= deep.takeUpStep) TakeUpNextTable(deep);
  // The offsets only shrink from step to step, so a table serves on; the
  // reference grows only for a step past the plan whose own limit is higher.
  const int64_t limit = std::max(recorder.maxIterations, StepIterationLimit(recorder.view, recorder.step));
  const ExtReal spacing = Spacing(recorder);
  const ExtReal largest = LargestOffset(spacing);
  if (limit >= static_cast<int64_t>(engine.reference.orbit.size()) && !engine.reference.escaped &&
      BackgroundWorkStarted(deep.rebuilder)) {
    StopBackgroundWork(deep.rebuilder);  // the reference is about to grow under it
    deep.nextTable = {};
    deep.nextShallowTable = {};
  }
  PrepareDeepEngine(engine, limit, spacing, Min(largest, engine.tableOffset));
  const bool far = largest.exponent + kTableRebuildOctaves < engine.tableOffset.exponent;
  if (engine.settings.useBla && far && !BackgroundWorkStarted(deep.rebuilder)) {
    deep.nextOffset = largest;
    deep.takeUpStep = recorder.step + kTableLeadSteps;
    deep.shallowRebuild = engine.shallow;
    StartBackgroundWork(deep.rebuilder, RebuildSlice, &deep);
  }
}

bool DeepSampleSmoothCounts(Recorder& recorder, ExtReal spacing, const std::vector<ExtComplex>& offsets,
                            int64_t maxIterations, double* smooth) {
  if (!recorder.deep) return false;
  DeepZoom& deep = *recorder.deep;
  FinishEngineWork(deep, deep.builder);
  DeepEngine& engine = deep.engine;
  if (!deep.error.empty() || engine.reference.orbit.empty()) return false;
  // Tables of the samples' own offsets, since those built for far larger
  // ones skip little, built anew as the recording's are when the offsets
  // have shrunk far below them; the recording's are put back as they were.
  const ExtReal largest = LargestOffset(spacing);
  std::swap(engine.deepTable, deep.sampleTable);
  std::swap(engine.shallowTable, deep.sampleShallowTable);
  std::swap(engine.tableOffset, deep.sampleOffset);
  std::swap(engine.tableLength, deep.sampleLength);
  const bool fresh = engine.tableLength == 0 || largest.exponent + kTableRebuildOctaves < engine.tableOffset.exponent;
  if (fresh) engine.tableLength = 0;
  PrepareDeepEngine(engine, std::min<int64_t>(maxIterations, deep.limit), spacing,
                    fresh ? largest : Min(largest, engine.tableOffset));
  DeepSmoothCounts(engine, offsets.data(), static_cast<int>(offsets.size()), maxIterations, smooth);
  std::swap(engine.deepTable, deep.sampleTable);
  std::swap(engine.shallowTable, deep.sampleShallowTable);
  std::swap(engine.tableOffset, deep.sampleOffset);
  std::swap(engine.tableLength, deep.sampleLength);
  return true;
}

void DeepOffsetValues(const Recorder& recorder, const double* re, const double* im, int count, int maxIterations,
                      uint8_t* values) {
  std::vector<ExtComplex> offsets(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    offsets[i] =
        MakeExtComplex(MakeExtReal(re[i], recorder.offsetExponent), MakeExtReal(-im[i], recorder.offsetExponent));
  const Colouring& colouring = recorder.view.colouring;
  if (colouring.transfer == ColourTransfer::kCount) {
    DeepPointValues(recorder.deep->engine, offsets.data(), count, maxIterations, values);
    return;
  }
  std::vector<double> smooth(static_cast<size_t>(count));
  DeepSmoothCounts(recorder.deep->engine, offsets.data(), count, maxIterations, smooth.data());
  for (int i = 0; i < count; ++i) values[i] = smooth[i] < 0 ? 0 : ColourIndex(colouring, smooth[i]);
}
