// The palette band of a point outside the set, from its smooth escape
// count through a transfer function, with a band density fixed for the
// whole recording.
#include <algorithm>
#include <cmath>
#include <limits>

#include "recorder/grid.h"
#include "recorder/view.h"

const std::vector<ColouringName>& ColouringNames() {
  static const std::vector<ColouringName> names = {
      {"log", ColourTransfer::kLogarithm, "bands by the logarithm of the smooth escape count (the default)"},
      {"sqrt", ColourTransfer::kSquareRoot, "bands by the square root of the smooth escape count"},
      {"linear", ColourTransfer::kLinear, "bands by the smooth escape count itself"},
      {"count", ColourTransfer::kCount, "1 + (escape count mod 255), as recordings had before"},
  };
  return names;
}

const char* ColouringNameOf(ColourTransfer transfer) {
  for (const ColouringName& n : ColouringNames())
    if (n.transfer == transfer) return n.name;
  return "";
}

uint8_t ColourIndex(const Colouring& colouring, double smooth) {
  smooth = std::max(0.0, smooth);
  double t = smooth;
  if (colouring.transfer == ColourTransfer::kSquareRoot) t = std::sqrt(smooth);
  if (colouring.transfer == ColourTransfer::kLogarithm) {
    const double knee = colouring.knee;
    t = smooth <= knee ? std::log1p(smooth) : std::log1p(knee) + (smooth - knee) / (1 + knee);
  }
  const double band = std::floor(colouring.density * t);
  return static_cast<uint8_t>(1 + static_cast<int64_t>(std::fmod(band, 255.0)));
}

namespace {

// The logarithm's density: more bands and the spirals of the valley of the
// seahorses turn to speckle.
constexpr double kLogDensity = 20;
}  // namespace

double DefaultColourDensity(ColourTransfer transfer) {
  switch (transfer) {
    case ColourTransfer::kLogarithm: return kLogDensity;
    case ColourTransfer::kSquareRoot: return 4;
    default: return 1;
  }
}

Colouring ResolvedColouring(const Colouring& colouring) {
  Colouring resolved = colouring;
  if (!(resolved.density > 0)) resolved.density = DefaultColourDensity(colouring.transfer);
  if (!(resolved.knee > 0)) resolved.knee = std::numeric_limits<double>::infinity();
  return resolved;
}

namespace {

// The sample of a view: pairs of horizontal neighbours, one pair in every
// block of 8 x 8 pixels, the pixels of the noise measure.
constexpr int kSampleColumns = kFrameWidth / 8;
constexpr int kSampleRows = kFrameHeight / 8;
// A view sampled every so many steps, the first and the deepest always.
constexpr uint32_t kStepsPerSample = 500;
constexpr uint32_t kMostSampledViews = 32;
// The share of a sample's neighbouring pairs whose bands may differ by
// more than 2, and the rise over the logarithm alone that a view already
// noisier than that may take.
constexpr double kNoisiestSample = 0.25;
constexpr double kNoiseRise = 0.02;
// Knees tried: from the deepest limit down, by quarter octaves, to where
// a band is one iteration wide.
constexpr double kKneesPerOctave = 4;

// The sample's smooth counts at a step: doubles while they suffice, the
// deep engine past them (empty when it cannot be had).
std::vector<double> SampleAt(Recorder& recorder, uint32_t step) {
  const ZoomView& view = recorder.view;
  const int limit = StepIterationLimit(view, step);
  std::vector<double> smooth(2 * kSampleColumns * kSampleRows);
  std::vector<int> dx, dy;
  for (int j = 0; j < kSampleRows; ++j)
    for (int i = 0; i < kSampleColumns; ++i)
      for (int k = 0; k < 2; ++k) {
        dx.push_back(8 * i + 4 + k - kCentreX);
        dy.push_back(8 * j + 4 - kCentreY);
      }
  // The zoom from the first view, past the doubles' range deep down.
  const double octaves = step * std::log2(kZoomPerStep);
  if (step >= recorder.deepFrom) {
    const ExtReal growth = MakeExtReal(std::exp2(octaves - std::floor(octaves)), static_cast<int64_t>(octaves));
    const ExtReal spacing = MakeExtReal(recorder.spacing, recorder.offsetExponent) / growth;
    std::vector<ExtComplex> offsets;
    for (size_t p = 0; p < dx.size(); ++p)
      offsets.push_back(MakeExtComplex(spacing * ExtFromDouble(dx[p]), spacing * ExtFromDouble(-kRowSpacing * dy[p])));
    if (!DeepSampleSmoothCounts(recorder, spacing, offsets, limit, smooth.data())) smooth.clear();
    return smooth;
  }
  const double spacing = std::ldexp(recorder.spacing, static_cast<int>(recorder.offsetExponent)) / std::exp2(octaves);
  std::vector<double> re, im;
  for (size_t p = 0; p < dx.size(); ++p) {
    re.push_back(view.centreRe + spacing * dx[p]);
    im.push_back(view.centreIm - spacing * kRowSpacing * dy[p]);
  }
  PointSmoothCounts(view, re.data(), im.data(), static_cast<int>(re.size()), limit, smooth.data());
  return smooth;
}

// Share of the sample's pairs, both outside, whose bands differ by more
// than 2 around the cycle.
double SampleNoise(const Colouring& colouring, const std::vector<double>& smooth) {
  int pairs = 0, noisy = 0;
  for (size_t p = 0; p + 1 < smooth.size(); p += 2) {
    if (smooth[p] < 0 || smooth[p + 1] < 0) continue;
    const int d = std::abs(ColourIndex(colouring, smooth[p]) - ColourIndex(colouring, smooth[p + 1]));
    ++pairs;
    if (std::min(d, 255 - d) > 2) ++noisy;
  }
  return pairs ? static_cast<double>(noisy) / pairs : 0;
}

}  // namespace

Colouring ChosenColouring(Recorder& recorder) {
  Colouring chosen = ResolvedColouring(recorder.view.colouring);
  if (chosen.transfer != ColourTransfer::kLogarithm || recorder.view.colouring.knee > 0) return chosen;
  const uint32_t deepest = recorder.deepestStep;
  const uint32_t views = std::clamp(deepest / kStepsPerSample + 1, 2u, kMostSampledViews);
  std::vector<std::vector<double>> samples;
  std::vector<double> allowed;
  for (uint32_t v = 0; v < views; ++v) {
    std::vector<double> sample =
        SampleAt(recorder, static_cast<uint32_t>(static_cast<uint64_t>(deepest) * v / (views - 1)));
    if (sample.empty()) continue;
    allowed.push_back(std::max(kNoisiestSample, SampleNoise(chosen, sample) + kNoiseRise));
    samples.push_back(std::move(sample));
  }
  Colouring tried = chosen;
  for (int j = 0;; ++j) {
    tried.knee = std::round(recorder.maxIterations * std::exp2(-j / kKneesPerOctave));
    if (tried.knee < chosen.density - 1) break;
    for (size_t v = 0; v < samples.size(); ++v)
      if (SampleNoise(tried, samples[v]) > allowed[v]) return chosen;
    chosen.knee = tried.knee;
  }
  return chosen;
}
