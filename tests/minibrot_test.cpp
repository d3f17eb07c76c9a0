#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/png.h"
#include "platform/runtime.h"
#include "recorder/recorder.h"
#include "testdir.h"
#include "mpfr_plain.h"

// The minibrot finder against plain MPFR iteration: the period it reports
// is the nucleus's exact one, the nucleus lies in the first view's
// picture, and the minibrot is as wide as its framing assumes. Then whole
// zooms into minibrots, and views that hold none to zoom into.

namespace {

// A point of the plane at full precision.
struct Point {
  mpfr_t re, im;
  explicit Point(mpfr_prec_t bits) {
    mpfr_init2(re, bits);
    mpfr_init2(im, bits);
  }
  ~Point() {
    mpfr_clear(re);
    mpfr_clear(im);
  }
  Point(const Point&) = delete;
  Point& operator=(const Point&) = delete;
};

// z = z^2 + c, leaving the squares of z's parts before the step in a and b.
void SquarePlusC(Point& z, const Point& c, mpfr_t a, mpfr_t b) { MpfrSquarePlusC(z.re, z.im, c.re, c.im, a, b); }

// log2 |z_n| for n = 1..count of c's orbit, by z = z^2 + c, and log2 of
// |z_n / z_n'| (z' = 2 z z' + 1, the derivative by c): how far Newton's
// method would move c for period n. Stops early (shorter) when the orbit
// leaves the circle of radius 2.
struct Norms {
  std::vector<double> z, root;
};
Norms Log2Norms(const Point& c, int64_t count, mpfr_prec_t bits) {
  Point z(bits), dz(bits);
  mpfr_t a, b, d;
  for (mpfr_ptr x : {a, b, d}) mpfr_init2(x, bits);
  for (mpfr_ptr x : {z.re, z.im, dz.re, dz.im}) mpfr_set_zero(x, 1);
  Norms norms;
  for (int64_t n = 1; n <= count; ++n) {
    // dz = 2 z dz + 1
    mpfr_mul(a, z.re, dz.re, MPFR_RNDN);
    mpfr_mul(b, z.im, dz.im, MPFR_RNDN);
    mpfr_sub(d, a, b, MPFR_RNDN);
    mpfr_mul(a, z.re, dz.im, MPFR_RNDN);
    mpfr_mul(b, z.im, dz.re, MPFR_RNDN);
    mpfr_add(dz.im, a, b, MPFR_RNDN);
    mpfr_mul_2ui(dz.im, dz.im, 1, MPFR_RNDN);
    mpfr_mul_2ui(dz.re, d, 1, MPFR_RNDN);
    mpfr_add_ui(dz.re, dz.re, 1, MPFR_RNDN);
    // z = z^2 + c
    SquarePlusC(z, c, a, b);
    mpfr_hypot(a, z.re, z.im, MPFR_RNDN);
    mpfr_hypot(b, dz.re, dz.im, MPFR_RNDN);
    const double log2Z = mpfr_zero_p(a) ? -1e9 : (mpfr_log2(a, a, MPFR_RNDN), mpfr_get_d(a, MPFR_RNDN));
    mpfr_log2(b, b, MPFR_RNDN);
    norms.z.push_back(log2Z);
    norms.root.push_back(log2Z - mpfr_get_d(b, MPFR_RNDN));
    if (log2Z > 1) break;
  }
  for (mpfr_ptr x : {a, b, d}) mpfr_clear(x);
  return norms;
}

// Whether c's orbit leaves the circle of radius 2 within the limit.
bool Escapes(const Point& c, int64_t limit, mpfr_prec_t bits) {
  Point z(bits);
  mpfr_t a, b;
  mpfr_init2(a, bits);
  mpfr_init2(b, bits);
  mpfr_set_zero(z.re, 1);
  mpfr_set_zero(z.im, 1);
  bool escaped = false;
  for (int64_t n = 0; n < limit && !escaped; ++n) {
    SquarePlusC(z, c, a, b);
    mpfr_add(a, a, b, MPFR_RNDN);
    escaped = mpfr_cmp_ui(a, 4) > 0;
  }
  mpfr_clear(a);
  mpfr_clear(b);
  return escaped;
}

// The black run through the nucleus, along the real or the imaginary
// direction: how wide the stretch of points around it is that stay within
// the limit, sampled at steps of 2^log2Step on either side, by plain
// iteration.
double Log2BlackRun(const Minibrot& m, bool imaginary, double log2Step, int samples, int64_t limit, mpfr_prec_t bits) {
  Point c(bits);
  int run = 1;
  for (const int side : {-1, 1}) {
    for (int k = 1; k <= samples; ++k) {
      mpfr_set_str(c.re, m.re.c_str(), 10, MPFR_RNDN);
      mpfr_set_str(c.im, m.im.c_str(), 10, MPFR_RNDN);
      mpfr_t offset;
      mpfr_init2(offset, bits);
      mpfr_set_si_2exp(offset, side * k, 0, MPFR_RNDN);
      mpfr_mul_2si(offset, offset, static_cast<long>(std::floor(log2Step)), MPFR_RNDN);
      mpfr_mul_d(offset, offset, std::exp2(log2Step - std::floor(log2Step)), MPFR_RNDN);
      mpfr_add(imaginary ? c.im : c.re, imaginary ? c.im : c.re, offset, MPFR_RNDN);
      mpfr_clear(offset);
      if (Escapes(c, limit, bits)) break;
      ++run;
    }
  }
  return std::log2(run) + log2Step;
}

ZoomView ViewOf(const std::string& re, const std::string& im, const std::string& width) {
  ZoomView view;
  std::string error;
  EXPECT_TRUE(SetViewCentre(view, re, im, error)) << error;
  EXPECT_TRUE(SetViewWidth(view, width, error)) << error;
  return view;
}

double Log2Width(const ZoomView& view) { return std::log2(view.width) + static_cast<double>(view.widthExponent); }

const char* const kSeahorseRe = "-0.743643887037151";
const char* const kSeahorseIm = "0.131825904205330";

}  // namespace

TEST(MinibrotFinder, FindsTheExactPeriodInsideThePictureAndTheRightSize) {
  struct Case {
    const char* re;
    const char* im;
    const char* width;
    int64_t period;
    const char* nucleusIm;  // "" when not checked
  };
  const Case cases[] = {
      // The period-78 nucleus, a root of f_312 too, lies below the picture;
      // the period-998 one lies at the centre.
      {kSeahorseRe, kSeahorseIm, "1e-6", 998, ""},
      // Periods 624 to 936 proposed first have no nucleus inside.
      {kSeahorseRe, kSeahorseIm, "3e-7", 998, ""},
      // Inside a minibrot that fills the view: a smaller one beside it,
      // not a bulb of it (period 6). On the real axis the nucleus is
      // printed with 0, not -0.000...
      {"-1.754", "0", "0.1", 24, "0"},
      {"-1.759817130804847813610825010561798238243999999999999999999800",
       "-0.012593310799749865383746631843264858450340000000000000000000", "1e-5", 50, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.re) + " " + c.im + " width " + c.width);
    const ZoomView view = ViewOf(c.re, c.im, c.width);
    Minibrot found;
    std::string error;
    ASSERT_TRUE(FindMinibrot(view, found, error)) << error;
    EXPECT_EQ(found.period, c.period);
    if (*c.nucleusIm) {
      EXPECT_EQ(found.im, c.nucleusIm);
    }
    const auto bits = static_cast<mpfr_prec_t>(4 * (found.re.size() + found.im.size()) + 64);
    Point nucleus(bits), centre(bits);
    mpfr_set_str(nucleus.re, found.re.c_str(), 10, MPFR_RNDN);
    mpfr_set_str(nucleus.im, found.im.c_str(), 10, MPFR_RNDN);
    mpfr_set_str(centre.re, c.re, 10, MPFR_RNDN);
    mpfr_set_str(centre.im, c.im, 10, MPFR_RNDN);

    // Back at 0 after the period, far closer than the framing view's
    // pixels, and at no divisor of it.
    const double log2FramingPixel = found.log2Size + std::log2(kMinibrotFraming / kFrameWidth);
    const Norms norms = Log2Norms(nucleus, found.period, bits);
    ASSERT_EQ(static_cast<int64_t>(norms.z.size()), found.period);
    EXPECT_LT(norms.root.back(), log2FramingPixel - 8);
    for (int64_t d = 1; d < found.period; ++d)
      if (found.period % d == 0) {
        EXPECT_GT(norms.root[d - 1], log2FramingPixel + 8) << "divisor " << d;
      }

    // Inside the picture of the first view.
    mpfr_sub(centre.re, nucleus.re, centre.re, MPFR_RNDN);
    mpfr_sub(centre.im, nucleus.im, centre.im, MPFR_RNDN);
    const double width = std::ldexp(view.width, static_cast<int>(view.widthExponent));
    EXPECT_LE(std::fabs(mpfr_get_d(centre.re, MPFR_RNDN)), width / 2);
    EXPECT_LE(std::fabs(mpfr_get_d(centre.im, MPFR_RNDN)), width / 2 * kFrameHeight * kRowSpacing / kFrameWidth);

    // As wide as estimated: the black run through the nucleus is about the
    // estimate (a minibrot's cardioid spans 1 to 1.3 of it, whatever its
    // angle); an estimate off by 2 fails. Along its axis the run goes on
    // into its bulb and antenna: the shorter run of the two directions.
    const int64_t limit = 20 * found.period;
    const double run = std::min(Log2BlackRun(found, false, found.log2Size - 4, 24, limit, bits),
                                Log2BlackRun(found, true, found.log2Size - 4, 24, limit, bits));
    EXPECT_GT(run - found.log2Size, std::log2(0.7));
    EXPECT_LT(run - found.log2Size, std::log2(1.6));

    // The zoom into it lasts, and starts from the view given.
    uint32_t steps = 0;
    ZoomView aimed = view;
    AimAtMinibrot(aimed, found, steps);
    EXPECT_GE(steps, kFewestMinibrotSteps);
    EXPECT_LT(Log2ZoomAt(aimed, steps) - Log2ZoomAt(aimed, 0), Log2Width(view) - found.log2Size);
  }
}

TEST(MinibrotFinder, ZoomrecFramesTheMinibrotWithItsDetail) {
  TempDir dir;
  const ProgramResult run = RunZoomrec(
      {"--find-minibrot", "--center", kSeahorseRe, kSeahorseIm, "--width", "1e-3", "--last-frame", "end.png", "z.fra"},
      dir.path);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("minibrot of period 39 at -0.7436423"), std::string::npos) << run.out;
  std::vector<uint8_t> pixels(kFrameBytes), palette(768);
  ASSERT_TRUE(ReadIndexedPng(dir.File("end.png"), pixels.data(), palette.data()));
  // A quarter of the width, a black shape in the middle: its row through
  // the centre has a black run of a fifth to a third of the width there,
  // and the picture has detail around it.
  int left = kCentreX, right = kCentreX;
  auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * kFrameWidth + static_cast<size_t>(x)]; };
  int black = 0;
  for (int x = 0; x < kFrameWidth; ++x) black += at(x, kCentreY) == 0;
  while (left > 0 && at(left - 1, kCentreY) == 0) --left;
  while (right + 1 < kFrameWidth && at(right + 1, kCentreY) == 0) ++right;
  EXPECT_EQ(at(kCentreX, kCentreY), 0);
  EXPECT_GT(right - left, kFrameWidth / 6);
  EXPECT_LT(right - left, kFrameWidth / 2);
  const auto allBlack = std::count(pixels.begin(), pixels.end(), 0);
  EXPECT_LT(allBlack, kFrameBytes / 3);
  std::vector<bool> seen(256);
  for (uint8_t p : pixels) seen[p] = true;
  EXPECT_GT(std::count(seen.begin(), seen.end(), true), 50);
}

TEST(MinibrotFinder, AViewWithNoMinibrotToZoomIntoIsRefused) {
  struct Case {
    std::vector<std::string> view;
    const char* message;
  };
  const Case cases[] = {
      // The period-3 minibrot fills the view; nothing else lies in it.
      {{"--center", "-1.76", "0", "--width", "0.02"}, "already fills the view after "},
      {{"--center", "1.5", "1.5", "--width", "0.01"}, "no minibrot near this view"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::vector<std::string> arguments = {"--find-minibrot"};
    arguments.insert(arguments.end(), c.view.begin(), c.view.end());
    arguments.push_back("z.fra");
    const ProgramResult run = RunZoomrec(arguments, dir.path);
    SCOPED_TRACE(run.err);
    EXPECT_EQ(run.exitCode, kExitUsage);
    EXPECT_NE(run.err.find(c.message), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.File("z.fra")));
  }
}

TEST(MinibrotFinder, AFramingViewOfFewStepsOrNearlyBlackIsNoZoom) {
  // The problem is told from the view aimed at a found minibrot: a zoom
  // of a step, and a last view inside the minibrot's own cardioid, all of
  // it black.
  ZoomView view = ViewOf(kSeahorseRe, kSeahorseIm, "1e-6");
  Minibrot found;
  std::string error;
  ASSERT_TRUE(FindMinibrot(view, found, error)) << error;
  uint32_t steps = 0;
  AimAtMinibrot(view, found, steps);
  EXPECT_EQ(FramingProblem(view, steps), "");
  EXPECT_NE(FramingProblem(view, 1).find("after 1 step"), std::string::npos);
  EXPECT_NE(FramingProblem(view, steps + 600).find("shows one colour"), std::string::npos);
}
