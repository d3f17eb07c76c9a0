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
  int64_t decimals = 0;
  bool fraction = false;
  size_t i = 0;
  for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
    if (text[i] == '.') fraction = true;
    else if (fraction && text[i] >= '0' && text[i] <= '9') ++decimals;
  }
  if (i < text.size()) decimals -= std::strtoll(text.c_str() + i + 1, nullptr, 10);
  return decimals;
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  const size_t last = text.find_last_not_of(" \t");
  return first == std::string::npos ? "" : text.substr(first, last - first + 1);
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

bool SetViewCentre(ZoomView& view, const std::string& re, const std::string& im, std::string& error) {
  ExtReal parsed;
  for (const std::string& text : {re, im})
    if (!ParseExtReal(Trimmed(text), parsed)) {
      error = "--center takes two decimal numbers, not '" + text + "'";
      return false;
    }
  view.centreReDigits = Trimmed(re);
  view.centreImDigits = Trimmed(im);
  view.centreRe = std::strtod(view.centreReDigits.c_str(), nullptr);
  view.centreIm = std::strtod(view.centreImDigits.c_str(), nullptr);
  return true;
}

bool SetViewWidth(ZoomView& view, const std::string& text, std::string& error) {
  ExtReal width;
  if (!ParseExtReal(Trimmed(text), width) || !(ExtFromDouble(0) < width)) {
    error = "--width must be a positive number, not '" + text + "'";
    return false;
  }
  // Widths a double holds with room to spare stay doubles: the recorder's
  // values there are today's.
  if (width.exponent >= -900) {
    view.width = ExtToDouble(width);
    view.widthExponent = 0;
  } else {
    view.width = width.mantissa;
    view.widthExponent = width.exponent;
  }
  return true;
}

ZoomView PlaceView(const DeepPlace& place) {
  ZoomView view;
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
  if (view.maxIterations == 0 && limit > IterationLimitAt(view, steps)) view.maxIterations = static_cast<int>(limit);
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

uint32_t DigitsLimit(const ZoomView& view) {
  const double log2Closest = Log2ClosestSpacing(view);
  const double log2Spacing = std::log2(view.width / kFrameWidth) + static_cast<double>(view.widthExponent);
  const double steps = (log2Spacing - log2Closest) / std::log2(kZoomPerStep);
  return steps <= 0 ? 0 : static_cast<uint32_t>(std::min(steps, static_cast<double>(kMostSteps)));
}

uint32_t DepthLimit(const ZoomView& view) {
  const uint32_t doubles = PrecisionLimit(view);
  if (view.julia) return doubles;
  return std::max(doubles, DigitsLimit(view));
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
  const int64_t limit = std::max(recorder.maxIterations, IterationLimitAt(recorder.view, recorder.step));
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
      if (shallow) ShallowCopyOfBlaTable(d->nextTable, d->nextShallowTable);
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
  DeepPointValues(recorder.deep->engine, offsets.data(), count, maxIterations, values);
}

int64_t ReferencePrecisionBits(double log2Zoom) {
  // The pixels of a 320-column view 3 wide, with 64 bits to spare for the
  // rounding of long orbits.
  const double pixelBits = std::max(0.0, log2Zoom) + std::log2(kFrameWidth / 3.0);
  return static_cast<int64_t>(std::ceil(pixelBits)) + 64;
}

size_t ReferenceOrbitBytes(const ReferenceOrbit& reference) {
  return reference.orbit.capacity() * sizeof(DoubleComplex) + reference.extended.capacity() * sizeof(ExtComplex);
}
