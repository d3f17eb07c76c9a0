#include <gtest/gtest.h>
#include <mpfr.h>

#include <string>
#include <vector>

#include "deep/deep.h"
#include "mpfr_plain.h"

// The reference orbit keeps its points as doubles and the deep form of only
// those the doubles do not hold. Whatever the orbit, every point read in the
// deep form must be the very number MPFR's point rounds to, bit for bit:
// the deep pixels and the approximation table are made from it.

namespace {

ExtReal ExtOfMpfr(const mpfr_t x) {
  if (mpfr_zero_p(x)) return {};
  long exponent = 0;
  const double mantissa = mpfr_get_d_2exp(&exponent, x, MPFR_RNDN);
  return MakeExtReal(mantissa, exponent);
}

struct Point {
  double re, im;
  ExtComplex deep;
};

// The orbit of the centre in MPFR, each step rounded as the engine's.
std::vector<Point> MpfrOrbit(const std::string& re, const std::string& im, int64_t length, mpfr_prec_t bits) {
  mpfr_t cRe, cIm, zRe, zIm, re2, im2, sum2;
  for (mpfr_ptr x : {cRe, cIm, zRe, zIm, re2, im2, sum2}) mpfr_init2(x, bits);
  StartMpfrOrbit(cRe, cIm, zRe, zIm, re, im);
  std::vector<Point> orbit;
  for (int64_t m = 0; m < length; ++m) {
    orbit.push_back(
        {mpfr_get_d(zRe, MPFR_RNDN), mpfr_get_d(zIm, MPFR_RNDN), MakeExtComplex(ExtOfMpfr(zRe), ExtOfMpfr(zIm))});
    if (orbit.back().re * orbit.back().re + orbit.back().im * orbit.back().im > 4) break;
    mpfr_add(sum2, zRe, zIm, MPFR_RNDN);
    mpfr_sqr(sum2, sum2, MPFR_RNDN);
    mpfr_sqr(re2, zRe, MPFR_RNDN);
    mpfr_sqr(im2, zIm, MPFR_RNDN);
    mpfr_sub(zRe, re2, im2, MPFR_RNDN);
    mpfr_add(zRe, zRe, cRe, MPFR_RNDN);
    mpfr_sub(zIm, sum2, re2, MPFR_RNDN);
    mpfr_sub(zIm, zIm, im2, MPFR_RNDN);
    mpfr_add(zIm, zIm, cIm, MPFR_RNDN);
  }
  for (mpfr_ptr x : {cRe, cIm, zRe, zIm, re2, im2, sum2}) mpfr_clear(x);
  return orbit;
}

bool Same(double a, double b) { return BitsOf(a) == BitsOf(b); }

TEST(DeepOrbit, EveryPointReadsAsMpfrRoundsIt) {
  struct Case {
    const char* label;
    std::string re, im;
    int64_t length;
    size_t leastTiny;  // points whose deep form the doubles lack
  };
  const DeepPlace* star = FindDeepPlace("star");
  ASSERT_NE(star, nullptr);
  const Case cases[] = {
      // Every point far below the smallest double, on the real axis.
      {"all below doubles", "1e-400", "0", 200, 199},
      // A part below the normal doubles within 1000 octaves of the other.
      {"one part subnormal", "1e-9", "1e-310", 50, 1},
      // A subnormal part beside one just past 2^-22, which the doubles hold.
      {"just past the bound", "2.4e-7", "-1e-310", 50, 0},
      // A part that underflows to 0 beside a tiny other one.
      {"part lost to zero", "-1e-330", "1e-90", 50, 1},
      {"escapes", "0.3", "0.6", 1000, 0},
      {"deep place", star->re, star->im, 20000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const int64_t bits = 3600;
    ReferenceOrbit reference;
    std::string error;
    ASSERT_TRUE(StartReferenceOrbit(reference, c.re, c.im, bits, error)) << error;
    ExtendReferenceOrbit(reference, c.length);
    const std::vector<Point> truth = MpfrOrbit(c.re, c.im, c.length, bits);
    ASSERT_EQ(reference.orbit.size(), truth.size());
    EXPECT_GE(reference.tiny.size(), c.leastTiny);
    int differ = 0;
    for (size_t m = 0; m < truth.size(); ++m) {
      const ExtComplex deep = ReferencePointAt(reference, static_cast<int64_t>(m));
      const bool same = Same(reference.orbit[m].re, truth[m].re) && Same(reference.orbit[m].im, truth[m].im) &&
                        Same(deep.re, truth[m].deep.re) && Same(deep.im, truth[m].deep.im) &&
                        deep.exponent == truth[m].deep.exponent;
      if (!same && ++differ <= 3) ADD_FAILURE() << "point " << m;
    }
    EXPECT_EQ(differ, 0);
    FreeReferenceOrbit(reference);
  }
}

// The doubles alone decide where the deep form may differ from theirs: a
// double that holds it exactly gives back the same number.
TEST(DeepOrbit, DeepFormOfADoubleIsItsValue) {
  const double values[] = {1, -1, 0.75, 3.5e-300, -2.2250738585072014e-308, 4.9e-324, -1e-310, 1.9999999999999998};
  for (double x : values) {
    SCOPED_TRACE(x);
    const ExtReal e = ExtOfDouble(x);
    const ExtReal expected = MakeExtReal(x, 0);
    EXPECT_TRUE(Same(e.mantissa, expected.mantissa));
    EXPECT_EQ(e.exponent, expected.exponent);
    EXPECT_EQ(std::ldexp(e.mantissa, static_cast<int>(e.exponent)), x);
  }
  const ExtReal zero = ExtOfDouble(-0.0);
  EXPECT_TRUE(Same(zero.mantissa, 0.0));
  EXPECT_EQ(zero.exponent, kExtZeroExponent);
}

// The single steps' radii are kept as doubles; where one is not the deep
// radius exactly (below the normal doubles), the deep square is kept beside.
// Every radius, as the definition makes it, must come back exactly.
TEST(DeepOrbit, SingleStepRadiiReadAsTheDeepTableMadeThem) {
  struct Case {
    const char* label;
    std::string re, im;
    const char* spacing;
    int64_t length;
    bool someTiny;
  };
  const DeepPlace* star = FindDeepPlace("star");
  ASSERT_NE(star, nullptr);
  const Case cases[] = {
      {"orbit below doubles", "1e-400", "0", "1e-830", 300, true},
      {"deep place", star->re, star->im, "1e-1003", 20000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DeepEngine engine;
    std::string error;
    ASSERT_TRUE(StartDeepEngine(engine, c.re, c.im, 3600, DeepSettings{}, error)) << error;
    ExtReal spacing;
    ASSERT_TRUE(ParseExtReal(c.spacing, spacing));
    const ExtReal largest = spacing * ExtFromDouble(200);
    PrepareDeepEngine(engine, c.length, spacing, largest);
    const DeepBlaTable& table = engine.deepTable;
    ASSERT_EQ(table.singleRadius.size() + 2, engine.reference.orbit.size());
    EXPECT_EQ(!table.tinySingleReach.empty(), c.someTiny);
    const ExtReal two = ExtFromDouble(2), eps = ExtFromDouble(kDefaultBlaTolerance);
    size_t tiny = 0, differ = 0;
    for (size_t i = 0; i < table.singleRadius.size(); ++i) {
      const ExtReal size = Magnitude(ReferencePointAt(engine.reference, static_cast<int64_t>(i + 1)));
      const ExtReal radius = size.mantissa == 0 ? ExtReal{} : Max({}, two * eps * size - largest / (two * size));
      const ExtReal square = radius * radius;
      ExtReal kept = ExtOfDouble(table.singleRadius[i]);
      kept = kept * kept;
      if (tiny < table.tinySingleReach.size() && table.tinySingleReach[tiny].index == static_cast<int64_t>(i))
        kept = table.tinySingleReach[tiny++].reach;
      if (!Same(kept.mantissa, square.mantissa) || kept.exponent != square.exponent) ++differ;
    }
    EXPECT_EQ(tiny, table.tinySingleReach.size());
    EXPECT_EQ(differ, 0u);
    FreeDeepEngine(engine);
  }
}

}  // namespace
