// The palette band of a point outside the set, from its smooth escape
// count through a transfer function, with a band density fixed for the
// whole recording.
#include <algorithm>
#include <cmath>
#include <limits>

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
// Zooms deeper than this many octaves go on linearly past a knee: there
// the counts grow large and their logarithm changes little across a frame,
// which would leave a handful of bands to show the detail, while the
// counts of neighbouring pixels differ by far less than the counts
// themselves.
constexpr double kKneeOctaves = 64;
// Past the knee, the counts up to the deepest view's iteration limit span
// this many bands: the deepest frames, whose counts spread over a small
// share of the limit, show some hundreds.
constexpr double kBandsToDeepestLimit = 5000;

}  // namespace

double DefaultColourDensity(ColourTransfer transfer) {
  switch (transfer) {
    case ColourTransfer::kLogarithm: return kLogDensity;
    case ColourTransfer::kSquareRoot: return 4;
    default: return 1;
  }
}

double DefaultColourKnee(const Colouring& colouring, double deepestOctaves, int64_t deepestLimit) {
  if (colouring.transfer != ColourTransfer::kLogarithm || deepestOctaves <= kKneeOctaves)
    return std::numeric_limits<double>::infinity();
  // The slope past the knee, density / (1 + knee), continues the logarithm's.
  const double slope = kBandsToDeepestLimit / static_cast<double>(std::max<int64_t>(deepestLimit, 1));
  return std::max(0.0, colouring.density / slope - 1);
}

Colouring ResolvedColouring(const Colouring& colouring, double deepestOctaves, int64_t deepestLimit) {
  Colouring resolved = colouring;
  if (!(resolved.density > 0)) resolved.density = DefaultColourDensity(colouring.transfer);
  if (!(resolved.knee > 0)) resolved.knee = DefaultColourKnee(resolved, deepestOctaves, deepestLimit);
  return resolved;
}
