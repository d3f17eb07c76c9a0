#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "recorder/recorder.h"
#include "platform/workers.h"
#include "mpfr_plain.h"

// The deep values are checked against plain iteration with MPFR, every
// iteration at full precision, on sampled pixels of views from 1e20 to
// 1e1000; the number forms against MPFR too.

namespace {

struct DeepView {
  const char* name;
  std::string re;
  std::string im;
  const char* zoom;
  int64_t maxIterations;
};

DeepView PlaceAt(const char* name, const char* zoom, int64_t maxIterations) {
  const DeepPlace* place = FindDeepPlace(name);
  EXPECT_NE(place, nullptr) << name;
  return {name, place->re, place->im, zoom, maxIterations};
}

// Views whose pixels escape after a few thousand to twenty thousand
// iterations, so that plain iteration stays affordable: two published places
// short of their end, and the Misiurewicz point i, whose neighbours escape
// after a number of iterations that grows only with the logarithm of the
// depth.
const std::vector<DeepView>& AgreementViews() {
  static const std::vector<DeepView> views = {
      PlaceAt("window", "1e20", 12000),
      PlaceAt("leaves", "1e100", 20000),
      {"i", "0", "1", "1e300", 5000},
      {"i", "0", "1", "1e1000", 8000},
  };
  return views;
}

ExtReal Parsed(const char* text) {
  ExtReal value;
  EXPECT_TRUE(ParseExtReal(text, value)) << text;
  return value;
}

ExtReal Spacing(const DeepView& view) { return ExtFromDouble(3.0 / 320) / Parsed(view.zoom); }

ExtComplex PixelOffset(ExtReal spacing, int x, int y) {
  return MakeExtComplex(spacing * ExtFromDouble(x - 160), spacing * ExtFromDouble((100 - y) * kRowSpacing));
}

std::vector<ExtComplex> SampledOffsets(const DeepView& view, int count) {
  std::mt19937 random(20261223);
  std::vector<ExtComplex> offsets;
  for (int i = 0; i < count; ++i)
    offsets.push_back(PixelOffset(Spacing(view), static_cast<int>(random() % 320), static_cast<int>(random() % 200)));
  return offsets;
}

// The escape count of centre + offset by plain iteration at this precision.
int64_t PlainCount(const DeepView& view, ExtComplex offset, int64_t bits, int64_t maxIterations) {
  mpfr_t cr, ci, zr, zi, r2, i2, t;
  for (mpfr_ptr x : {cr, ci, zr, zi, r2, i2, t}) mpfr_init2(x, bits);
  SetMpfrPoint(cr, ci, view.re, view.im, offset, t);
  mpfr_set_zero(zr, 1);
  mpfr_set_zero(zi, 1);
  int64_t n = 0;
  for (; n < maxIterations; ++n) {
    MpfrSquarePlusC(zr, zi, cr, ci, r2, i2);
    mpfr_add(t, r2, i2, MPFR_RNDN);
    if (mpfr_cmp_ui(t, 4) > 0) break;
  }
  for (mpfr_ptr x : {cr, ci, zr, zi, r2, i2, t}) mpfr_clear(x);
  return n;
}

int64_t Bits(const DeepView& view) { return ReferencePrecisionBits(static_cast<double>(Parsed(view.zoom).exponent)); }

constexpr int kSamples = 40;

// Plain counts of the sampled pixels, made once per view: they are the
// slow part.
const std::vector<int64_t>& PlainCounts(const DeepView& view) {
  static std::map<std::string, std::vector<int64_t>> made;
  const std::string key = std::string(view.name) + view.zoom;
  auto found = made.find(key);
  if (found != made.end()) return found->second;
  const std::vector<ExtComplex> offsets = SampledOffsets(view, kSamples);
  std::vector<int64_t> counts(offsets.size());
  ParallelFor(static_cast<int>(offsets.size()),
              [&](int i) { counts[i] = PlainCount(view, offsets[i], Bits(view), view.maxIterations); });
  return made[key] = counts;
}

std::vector<int64_t> DeepCounts(const DeepView& view, const DeepSettings& settings, DeepCounters* counters,
                                bool forceExtended = false) {
  DeepEngine engine;
  std::string error;
  EXPECT_TRUE(StartDeepEngine(engine, view.re, view.im, Bits(view), settings, error)) << error;
  const ExtReal spacing = Spacing(view);
  const ExtReal smallest = forceExtended ? ExtReal{1.0, -5000} : spacing;
  PrepareDeepEngine(engine, view.maxIterations, smallest, spacing * ExtFromDouble(200));
  std::vector<int64_t> counts;
  for (const ExtComplex& offset : SampledOffsets(view, kSamples))
    counts.push_back(DeepEscapeCount(engine, offset, view.maxIterations, counters));
  FreeDeepEngine(engine);
  return counts;
}

// A point is borderline when plain iteration itself is not settled at the
// precision used: more bits change its count, or give the perturbed one.
bool Borderline(const DeepView& view, ExtComplex offset, int64_t plain, int64_t perturbed) {
  const int64_t finer = PlainCount(view, offset, 2 * Bits(view), view.maxIterations);
  return finer != plain || finer == perturbed;
}

struct Agreement {
  int exact = 0;
  int borderline = 0;
  int64_t largestOther = 0;  // the largest difference of a point that is not borderline
  int others = 0;
};

Agreement Compare(const DeepView& view, const std::vector<int64_t>& counts) {
  const std::vector<int64_t>& plain = PlainCounts(view);
  const std::vector<ExtComplex> offsets = SampledOffsets(view, kSamples);
  Agreement a;
  for (size_t i = 0; i < counts.size(); ++i) {
    if (counts[i] == plain[i]) {
      ++a.exact;
    } else if (Borderline(view, offsets[i], plain[i], counts[i])) {
      ++a.borderline;
    } else {
      ++a.others;
      a.largestOther = std::max(a.largestOther, std::abs(counts[i] - plain[i]));
    }
  }
  return a;
}

TEST(DeepValues, WithoutApproximationEveryCountAgreesWithPlainIteration) {
  DeepSettings settings;
  settings.useBla = false;
  int exact = 0, all = 0;
  for (const DeepView& view : AgreementViews()) {
    SCOPED_TRACE(std::string(view.name) + " at " + view.zoom);
    const Agreement a = Compare(view, DeepCounts(view, settings, nullptr));
    EXPECT_EQ(a.others, 0) << "largest difference " << a.largestOther;
    exact += a.exact;
    all += kSamples;
  }
  EXPECT_GE(exact, 0.999 * all);
}

TEST(DeepValues, WithApproximationAtLeast99PercentAgreeExactly) {
  int exact = 0, all = 0;
  for (const DeepView& view : AgreementViews()) {
    SCOPED_TRACE(std::string(view.name) + " at " + view.zoom);
    DeepCounters counters;
    const Agreement a = Compare(view, DeepCounts(view, DeepSettings{}, &counters));
    // What the tolerance allows beyond borderline points: a count a few
    // iterations off, never a pixel turned inside out.
    EXPECT_LE(a.largestOther, 8);
    const double iterations = static_cast<double>(counters.skippedIterations + counters.perturbationSteps);
    EXPECT_GT(static_cast<double>(counters.skippedIterations), 0.25 * iterations) << "the approximation skipped little";
    exact += a.exact;
    all += kSamples;
  }
  EXPECT_GE(exact, 0.99 * all);
}

TEST(DeepValues, ExtendedFormGivesTheDoubleFormsValues) {
  // Where both forms work, switching form shows no seam in the picture:
  // the long double form where the machine has it, and the extended one.
  for (bool longDouble : {true, false}) {
    DeepSettings settings;
    settings.useBla = false;
    settings.longDouble = longDouble;
    for (const DeepView& view : AgreementViews()) {
      if (Spacing(view) < kSmallestShallowOffset) continue;
      SCOPED_TRACE(std::string(view.name) + " at " + view.zoom + (longDouble ? ", long double" : ", extended"));
      const std::vector<int64_t> shallow = DeepCounts(view, settings, nullptr);
      const std::vector<int64_t> deep = DeepCounts(view, settings, nullptr, true);
      const Agreement a = Compare(view, deep);
      EXPECT_EQ(a.others, 0);
      int same = 0;
      for (size_t i = 0; i < shallow.size(); ++i) same += shallow[i] == deep[i];
      EXPECT_GE(same, kSamples - 1);
    }
  }
}

TEST(DeepValues, ExtendedFormBelowDoublesAgreesWithPlainIteration) {
  // The views below doubles take the long double form where the machine
  // has it; the extended form, which serves past its reach and on other
  // machines, is held to the same agreement, and to the same values.
  for (bool bla : {false, true}) {
    int exact = 0, all = 0;
    for (const DeepView& view : AgreementViews()) {
      if (!(Spacing(view) < kSmallestShallowOffset)) continue;
      SCOPED_TRACE(std::string(view.name) + " at " + view.zoom + (bla ? "" : ", every iteration"));
      DeepSettings settings;
      settings.useBla = bla;
      settings.longDouble = false;
      const std::vector<int64_t> extended = DeepCounts(view, settings, nullptr);
      const Agreement a = Compare(view, extended);
      EXPECT_EQ(a.others, 0) << "largest difference " << a.largestOther;
      settings.longDouble = true;
      const std::vector<int64_t> usual = DeepCounts(view, settings, nullptr);
      int same = 0;
      for (size_t i = 0; i < usual.size(); ++i) same += usual[i] == extended[i];
      EXPECT_GE(same, kSamples - 1);
      exact += a.exact;
      all += kSamples;
    }
    EXPECT_GE(exact, 0.99 * all);
  }
}

}  // namespace

namespace {

// Offsets as the perturbation iterates them, exactly but for rounding.
ExtComplex PerturbedSteps(const ReferenceOrbit& reference, int64_t m, int64_t steps, ExtComplex z, ExtComplex c) {
  for (int64_t k = 0; k < steps; ++k) z = (Twice(ReferencePointAt(reference, m + k)) + z) * z + c;
  return z;
}

TEST(DeepApproximation, MergedStepEqualsTheStepsItReplacesWithinItsError) {
  const DeepView view = PlaceAt("leaves", "1e100", 20000);
  DeepEngine engine;
  std::string error;
  ASSERT_TRUE(StartDeepEngine(engine, view.re, view.im, Bits(view), DeepSettings{}, error)) << error;
  const ExtReal largest = Spacing(view) * ExtFromDouble(200);
  PrepareDeepEngine(engine, view.maxIterations, Spacing(view), largest);
  std::mt19937 random(5);
  std::uniform_real_distribution<double> angle(0, 6.283185307179586);
  int checked = 0;
  double worst = 0;  // error in units of the stated bound
  for (size_t j = 1; j < engine.deepTable.levels.size(); ++j) {
    const auto& level = engine.deepTable.levels[j];
    for (size_t k = 0; k < level.size(); k += 1 + level.size() / 16) {
      const auto& step = level[k];
      // The radius in the deep form, to within a rounding of its square.
      const ExtReal radius = Sqrt(engine.deepTable.reach[j][k]);
      if (radius.mantissa == 0) continue;
      const double t = angle(random), u = angle(random);
      const ExtComplex z =
          MakeExtComplex(radius * ExtFromDouble(0.99 * std::cos(t)), radius * ExtFromDouble(0.99 * std::sin(t)));
      const ExtComplex c = MakeExtComplex(largest * ExtFromDouble(std::cos(u)), largest * ExtFromDouble(std::sin(u)));
      const int64_t m = 1 + static_cast<int64_t>(k << j);
      const ExtComplex exact = PerturbedSteps(engine.reference, m, int64_t{1} << j, z, c);
      const ExtComplex approximate = step.a * z + step.b * c;
      // Each replaced iteration adds at most the tolerance, relative to
      // the offset it makes.
      const ExtReal bound =
          ExtFromDouble(static_cast<double>(int64_t{1} << j) * kDefaultBlaTolerance) * Magnitude(exact);
      const ExtReal off = Magnitude(approximate - exact);
      EXPECT_FALSE(bound < off) << "level " << j << " step " << k;
      worst = std::max(worst, ExtToDouble(off / bound));
      ++checked;
    }
  }
  EXPECT_GT(checked, 50);
  std::printf("merged steps: error at most %.3g of the bound over %d steps\n", worst, checked);
  FreeDeepEngine(engine);
}

}  // namespace

namespace {

TEST(DeepPerturbation, OrbitsStartOverNearZeroAndAtTheEndOfTheReference) {
  DeepCounters counters;
  DeepCounts(AgreementViews()[0], DeepSettings{}, &counters);
  EXPECT_GT(counters.rebases, 0u);
  EXPECT_EQ(counters.endRebases, 0u);
  // Just past the cusp the orbits creep out slowly, then leave fast: the
  // pixels nearer the set are still inside the circle where the centre's
  // orbit has left it, far from it by then. Both number forms.
  const DeepView beside{"past the cusp", "0.250001", "0", "1e9", 20000};
  for (bool extended : {false, true}) {
    SCOPED_TRACE(extended ? "extended" : "double");
    DeepCounters ends;
    const Agreement a = Compare(beside, DeepCounts(beside, DeepSettings{}, &ends, extended));
    EXPECT_GT(ends.endRebases, static_cast<uint64_t>(kSamples / 4));
    EXPECT_EQ(a.others, 0);
    EXPECT_GE(a.exact, kSamples - 1);
  }
}

TEST(DeepPerturbation, PointsInsideAreFoundByTheirRepeatingOrbit) {
  // Around the nucleus of the period-3 minibrot on the real axis: a
  // reference that returns to 0 every third iteration, and pixels inside
  // and outside the minibrot.
  const DeepView view{"period 3", "-1.754877666246692760049508896358528", "0", "3e2", 20000};
  DeepCounters counters;
  const std::vector<int64_t> counts = DeepCounts(view, DeepSettings{}, &counters);
  const Agreement a = Compare(view, counts);
  EXPECT_EQ(a.others, 0);
  EXPECT_GE(a.exact, kSamples - 1);
  int inside = 0;
  for (int64_t n : counts) inside += n == view.maxIterations;
  EXPECT_GT(inside, kSamples / 4);
  EXPECT_GE(counters.periodic, static_cast<uint64_t>(inside) * 9 / 10);
  // Found inside early: far fewer steps than the limit for every inside pixel.
  EXPECT_LT(counters.perturbationSteps + counters.blaSteps, static_cast<uint64_t>(inside) * 2000);
  // Every iteration looked at, none skipped: still no pixel outside taken
  // for one inside (an orbit shadowing the centre's near the minibrot's
  // cycle is only checked where it passes 0).
  DeepSettings everyIteration;
  everyIteration.useBla = false;
  const Agreement plain = Compare(view, DeepCounts(view, everyIteration, nullptr));
  EXPECT_EQ(plain.others, 0);
  EXPECT_GE(plain.exact, kSamples - 1);
}

}  // namespace

namespace {

double ToDouble(const mpfr_t x) { return mpfr_get_d(x, MPFR_RNDN); }

// x - y relative to y, both extended, in MPFR.
double RelativeError(ExtReal x, const mpfr_t truth) {
  mpfr_t v;
  mpfr_init2(v, 200);
  SetMpfrOfParts(v, x.mantissa, x.exponent);
  mpfr_sub(v, v, truth, MPFR_RNDN);
  if (!mpfr_zero_p(truth)) mpfr_div(v, v, truth, MPFR_RNDN);
  const double error = std::fabs(ToDouble(v));
  mpfr_clear(v);
  return error;
}

TEST(DeepNumbers, ExtendedArithmeticMatchesMpfrAtAnyExponent) {
  const std::vector<std::pair<ExtReal, ExtReal>> pairs = {
      {{1.5, -5000}, {1.25, -4999}},
      {{-1.75, 100000}, {1.0625, -100000}},
      {{1.0, 0}, {-1.9999999, -1}},
      {{1.3, -1074}, {1.7, -1080}},
      {{1.1, 2000}, {1.1, 1990}},
      {{-1.5, 3}, {-1.5, 70}},
      {MakeExtReal(0.1, 0), MakeExtReal(3, -3500)},
      {{1.0, 0}, {}},
  };
  mpfr_t a, b, r;
  for (mpfr_ptr x : {a, b, r}) mpfr_init2(x, 200);
  for (const auto& [x, y] : pairs) {
    SCOPED_TRACE(std::to_string(x.mantissa) + "*2^" + std::to_string(x.exponent) + " and " +
                 std::to_string(y.mantissa) + "*2^" + std::to_string(y.exponent));
    SetMpfrOfParts(a, x.mantissa, x.exponent);
    SetMpfrOfParts(b, y.mantissa, y.exponent);
    mpfr_add(r, a, b, MPFR_RNDN);
    EXPECT_LT(RelativeError(x + y, r), 0x1p-52);
    mpfr_sub(r, a, b, MPFR_RNDN);
    EXPECT_LT(RelativeError(x - y, r), 0x1p-52);
    mpfr_mul(r, a, b, MPFR_RNDN);
    EXPECT_LT(RelativeError(x * y, r), 0x1p-52);
    if (y.mantissa != 0) {
      mpfr_div(r, a, b, MPFR_RNDN);
      EXPECT_LT(RelativeError(x / y, r), 0x1p-52);
    }
    mpfr_abs(r, a, MPFR_RNDN);
    mpfr_sqrt(r, r, MPFR_RNDN);
    EXPECT_LT(RelativeError(Sqrt(MakeExtReal(std::fabs(x.mantissa), x.exponent)), r), 0x1p-52);
    EXPECT_EQ(x < y, mpfr_less_p(a, b) != 0);
    // Complex numbers share one exponent, their precision is relative to
    // their size: (x + iy)(y + ix) = i (x^2 + y^2).
    const ExtComplex p = MakeExtComplex(x, y) * MakeExtComplex(y, x);
    mpfr_sqr(r, a, MPFR_RNDN);
    mpfr_fma(r, b, b, r, MPFR_RNDN);
    EXPECT_LT(RelativeError(ImaginaryPart(p), r), 0x1p-50);
    EXPECT_FALSE(ExtFromDouble(0x1p-50) * Magnitude(p) < Max(RealPart(p), -RealPart(p)));
    const ExtComplex sum = MakeExtComplex(x, y) + MakeExtComplex(y, x);
    mpfr_add(r, a, b, MPFR_RNDN);
    EXPECT_LT(RelativeError(RealPart(sum), r), 0x1p-50);
  }
  for (mpfr_ptr x : {a, b, r}) mpfr_clear(x);
}

// A double as a decimal that names it exactly.
std::string Exactly(double x) {
  char text[1100];
  std::snprintf(text, sizeof text, "%.1080f", x);
  return text;
}

TEST(DeepValues, WhereDoublesSufficeTheyEqualTheDirectOnes) {
  std::mt19937 random(11);
  int same = 0, all = 0;
  for (const ZoomLocation& location : ZoomLocations()) {
    for (double zoom : {1e2, 1e6, 1e10}) {
      SCOPED_TRACE(std::string(location.name) + " at " + std::to_string(zoom));
      ZoomView view = location.view;
      view.width = 3.0 / zoom;
      view.colouring.transfer = ColourTransfer::kCount;  // the deep value below is 1 + count mod 255
      const int limit = StepIterationLimit(view, 0);
      const double spacing = view.width / 320;
      const DeepView deepView{location.name, Exactly(view.centreRe), Exactly(view.centreIm), "", limit};
      DeepEngine engine;
      std::string error;
      ASSERT_TRUE(StartDeepEngine(engine, deepView.re, deepView.im, 128, DeepSettings{}, error)) << error;
      PrepareDeepEngine(engine, limit, ExtFromDouble(spacing), ExtFromDouble(200 * spacing));
      for (int i = 0; i < 60; ++i) {
        const int x = static_cast<int>(random() % 320), y = static_cast<int>(random() % 200);
        const double re = (x - 160) * spacing, im = (100 - y) * spacing * kRowSpacing;
        const uint8_t direct = PointValue(view, view.centreRe + re, view.centreIm + im, limit);
        const ExtComplex offset = ExtFromDoubles(re, im);
        const int64_t deep = DeepEscapeCount(engine, offset, limit);
        const uint8_t deepValue = deep >= limit ? 0 : static_cast<uint8_t>(1 + deep % 255);
        ++all;
        if (direct == deepValue) {
          ++same;
          continue;
        }
        // The direct value rounds the point to a double first: the deep
        // one must then be the one that plain iteration gives.
        EXPECT_EQ(deep, PlainCount(deepView, offset, 128, limit)) << "pixel " << x << "," << y;
      }
      FreeDeepEngine(engine);
    }
  }
  EXPECT_GE(same, 0.99 * all);
}

}  // namespace
