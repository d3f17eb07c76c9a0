// Views past double precision: centres of any length, widths of any
// magnitude, how deep a centre's digits reach, and the recorder's deep
// engine, made ready in the background.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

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
  const MinibrotView from{CentreDigits(view, false), CentreDigits(view, true),
                          std::log2(view.width) + static_cast<double>(view.widthExponent), Log2ZoomAt(view, 0),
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

// The table is built anew once the offsets have shrunk this many octaves
// below those it was built for.
constexpr int64_t kTableRebuildOctaves = 32;

DeepZoom::~DeepZoom() {
  if (builder.joinable()) builder.join();
  if (rebuilder.joinable()) rebuilder.join();
  FreeDeepEngine(engine);
}

void StartDeepZoom(Recorder& recorder) {
  auto deep = std::make_shared<DeepZoom>();
  const ZoomView& view = recorder.view;
  const uint32_t deepest = std::max(recorder.deepestStep, recorder.deepFrom);
  const int64_t bits = ReferencePrecisionBits(Log2ZoomAt(view, deepest + kLongestSearchForValues));
  const ExtReal spacing = Spacing(recorder) / ExtFromDouble(std::pow(kZoomPerStep, recorder.deepFrom));
  const int64_t limit = recorder.maxIterations;
  const std::string re = CentreDigits(view, false), im = CentreDigits(view, true);
  DeepZoom* d = deep.get();
  deep->started = true;
  DeepSettings settings;
  settings.blaTolerance = view.blaTolerance;
  deep->builder = std::thread([d, re, im, bits, spacing, limit, settings] {
    if (!StartDeepEngine(d->engine, re, im, bits, settings, d->error)) return;
    PrepareDeepEngine(d->engine, limit, spacing, LargestOffset(spacing));
  });
  recorder.deep = deep;
}

void ReadyDeepZoom(Recorder& recorder) {
  if (!recorder.deep) StartDeepZoom(recorder);
  DeepZoom& deep = *recorder.deep;
  if (deep.builder.joinable()) deep.builder.join();
  DeepEngine& engine = deep.engine;
  if (deep.rebuilt) {
    deep.rebuilder.join();
    deep.rebuilt = false;
    engine.deepTable = std::move(deep.nextTable);
    engine.shallowTable = std::move(deep.nextShallowTable);
    engine.tableOffset = deep.nextOffset;
  }
  // The offsets only shrink from step to step, so a table serves on; the
  // reference grows only for a step past the plan whose own limit is higher.
  const int64_t limit = std::max(recorder.maxIterations, StepIterationLimit(recorder.view, recorder.step));
  const ExtReal spacing = Spacing(recorder);
  const ExtReal largest = LargestOffset(spacing);
  if (limit >= static_cast<int64_t>(engine.reference.orbit.size()) && !engine.reference.escaped &&
      deep.rebuilder.joinable()) {
    deep.rebuilder.join();  // the reference is about to grow under it
    deep.rebuilt = false;
  }
  PrepareDeepEngine(engine, limit, spacing, Min(largest, engine.tableOffset));
  const bool far = largest.exponent + kTableRebuildOctaves < engine.tableOffset.exponent;
  if (engine.settings.useBla && far && !deep.rebuilder.joinable()) {
    deep.nextOffset = largest;
    DeepZoom* d = &deep;
    const bool shallow = engine.shallow;
    deep.rebuilder = std::thread([d, shallow] {
      BuildBlaTable(d->engine.reference, d->nextOffset, d->engine.settings.blaTolerance, d->nextTable);
      if (shallow) ConvertBlaTableToDoubles(d->nextTable, d->nextShallowTable);
      d->rebuilt = true;
    });
  }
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
