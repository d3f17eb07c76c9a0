// The smooth colourings: the smooth escape count against plain iteration
// (long double, and MPFR for the deep engine), a point's band whatever the
// limit it is computed with, and pictures that show the set's structure
// rather than colour static where the escape count itself does.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "recorder/recorder.h"
#include "support/testdir.h"
#include "mpfr_plain.h"

namespace {

// The smooth count the plain way: iterate until |z| > 256 (in doubles, as
// the recorder does: near the boundary an orbit of a thousand iterations in
// more precise arithmetic parts from the doubles' one).
double PlainSmoothCount(double zr, double zi, double cr, double ci, int limit) {
  // Counts the steps taken while |z| is at most 2. The test comes before the step, so an orbit
  // still inside after `limit` steps ends the loop on the count and is reported as -1, without a
  // look at its last z.
  int n = 0;
  for (; n < limit && zr * zr + zi * zi <= 4; ++n) {
    const double t = zr * zr - zi * zi + cr;
    zi = 2 * zr * zi + ci;
    zr = t;
  }
  if (n >= limit) return -1;
  // The limit does not apply here: past radius 2 the orbits these tests follow just grow, so the
  // loop ends, and a point that escaped shortly before the limit still gets its full smooth count.
  while (zr * zr + zi * zi <= 65536.0) {
    const double t = zr * zr - zi * zi + cr;
    zi = 2 * zr * zi + ci;
    zr = t;
    ++n;
  }
  // A further step roughly squares |z|, which doubles the ratio of logarithms and adds 1 to log2,
  // cancelling the extra n. At |z| = 256 the ratio is 1 and the result n + 1; at |z| = 65536 it is
  // 2 and the result n. The count therefore runs on without a jump from one n to the next.
  return static_cast<double>(n + 1 - std::log2(std::log(zr * zr + zi * zi) / std::log(65536.0)));
}

// Bands around the cycle of 255.
int BandDistance(int a, int b) {
  // Bands run from 1 to 255 and wrap, so 255 and 1 are neighbours: d is 254, and 255 - 254 gives
  // 1.
  const int d = std::abs(a - b);
  return std::min(d, 255 - d);
}

// Sets the centre and nothing else; width, iteration limit and colouring stay at the defaults of
// ZoomView until a test changes them.
ZoomView Seahorses() {
  ZoomView view;
  view.centreRe = -0.743643887037151;
  view.centreIm = 0.131825904205330;
  return view;
}

TEST(SmoothColouring, BandsFollowThePlainSmoothCount) {
  struct Case {
    const char* why;
    ZoomView view;
    double left, right, im;
    Colouring colouring;
  };
  ZoomView julia;
  julia.julia = true;
  julia.juliaRe = -0.8;
  julia.juliaIm = 0.156;
  // The three numbers after the view are the ends of a horizontal line and its height in the
  // plane; the colouring gives transfer, density and knee in that order.
  const Case cases[] = {
      {"log, whole set", {}, -2.2, 0.8, 0.3, {ColourTransfer::kLogarithm, 20, 0}},
      {"log, seahorses", Seahorses(), -0.7437, -0.7435, 0.1318, {ColourTransfer::kLogarithm, 20, 0}},
      {"log with a knee", {}, -2.2, 0.8, 0.05, {ColourTransfer::kLogarithm, 300, 40}},
      {"sqrt", {}, -2.2, 0.8, 0.6, {ColourTransfer::kSquareRoot, 4, 0}},
      {"linear, julia", julia, -1.6, 1.6, 0.2, {ColourTransfer::kLinear, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ZoomView view = c.view;
    // Resolved before use, because the expected band below is worked out from the same density and
    // knee that PointValue gets.
    view.colouring = ResolvedColouring(c.colouring);
    int exact = 0, all = 0;
    for (int i = 0; i <= 400; ++i) {
      // 401 points with both ends included: in the first case i = 200 gives -2.2 + 3 / 2 = -0.7.
      const double re = c.left + (c.right - c.left) * i / 400;
      const uint8_t value = PointValue(view, re, c.im, 2000);
      // For a Julia set the point is where the orbit starts and the constant is fixed; otherwise
      // the orbit starts at 0 and the point is the constant.
      const double mu = view.julia ? PlainSmoothCount(re, c.im, view.juliaRe, view.juliaIm, 2000)
                                   : PlainSmoothCount(0, 0, re, c.im, 2000);
      // A point that does not escape has the value 0 and stays out of `all`, so the share of exact
      // bands is taken over escaping points.
      if (mu < 0) {
        EXPECT_EQ(value, 0) << re;
        continue;
      }
      // The transfer as docs/recorder.md states it.
      const Colouring& k = view.colouring;
      double t = mu;
      if (k.transfer == ColourTransfer::kSquareRoot) t = std::sqrt(mu);
      // Beyond the knee the logarithm goes on as its own tangent, with slope 1 / (1 + knee), so
      // value and slope both match there. With a knee of 40, a count of 40 gives log(41) = 3.714
      // and a count of 81 gives 4.714, where the logarithm alone would give 4.407.
      if (k.transfer == ColourTransfer::kLogarithm)
        t = mu <= k.knee ? std::log(1 + mu) : std::log(1 + k.knee) + (mu - k.knee) / (1 + k.knee);
      // The 1 added keeps 0 free for points inside the set. With density 300 and t = 3.7136 the
      // product is 1114.07; its floor 1114 leaves 94 modulo 255, which is band 95.
      const int want = 1 + static_cast<int>(std::fmod(std::floor(k.density * t), 255.0));
      ++all;
      exact += value == want;
      // Rounding may put a point on the other side of a band's edge.
      EXPECT_LE(BandDistance(value, want), 1) << re << " smooth count " << mu;
    }
    // Integer division rounds the bound down: if all 401 points escape, 392 must match exactly.
    EXPECT_GE(exact, all * 98 / 100);
  }
}

TEST(SmoothColouring, APointsBandDoesNotDependOnTheLimitItIsComputedWith) {
  ZoomView view = Seahorses();
  // Resolved once, so that both calls below use one density and knee and differ in their limit
  // alone.
  view.colouring = ResolvedColouring({});
  // The seed is fixed, so a failing point comes up again on the next run.
  std::mt19937 random(7);
  for (int i = 0; i < 2000; ++i) {
    const double re = -0.7437 + 0.0002 * (random() / 4294967296.0);
    const double im = 0.1317 + 0.0002 * (random() / 4294967296.0);
    const uint8_t shallow = PointValue(view, re, im, 3000);
    // A point that has not escaped by 3000 may still do so by 20000 and rightly get a band then,
    // so it proves nothing here.
    if (shallow == 0) continue;
    ASSERT_EQ(PointValue(view, re, im, 20000), shallow) << re << " " << im;
  }
}

// Among neighbouring pixels outside the set, the share whose bands differ
// by more than 2.
double Noise(const std::vector<uint8_t>& pixels) {
  long pairs = 0, noisy = 0;
  // The border is left out: x stops at kFrameWidth - 3 because its right neighbour is read too.
  for (int y = 1; y < kFrameHeight - 1; ++y)
    for (int x = 1; x < kFrameWidth - 2; ++x) {
      const int a = pixels[y * kFrameWidth + x], b = pixels[y * kFrameWidth + x + 1];
      if (a == 0 || b == 0) continue;
      ++pairs;
      noisy += BandDistance(a, b) > 2;
    }
  // With no pair to compare the noise is 0, so a black frame would pass an upper bound on it. The
  // tests that want calm pictures therefore ask for a number of bands as well.
  return pairs ? static_cast<double>(noisy) / static_cast<double>(pairs) : 0;
}

int Bands(const std::vector<uint8_t>& pixels) {
  bool seen[256] = {};
  for (uint8_t v : pixels) seen[v] = true;
  // Counts the distinct values from 1 to 255; 0, the inside of the set, is no band.
  return static_cast<int>(std::count(seen + 1, seen + 256, true));
}

TEST(SmoothColouring, FramesShowStructureWhereTheCountIsStatic) {
  // The default zoom's frame at step 2,500 is static by count (79%), and
  // the window place at zoom 1e25 turns flat by the logarithm alone.
  struct Case {
    const char* why;
    ColourTransfer transfer;
    bool calm;
  };
  // The second case is the control: the plain count must come out noisy, or a low noise for the
  // logarithm would mean little.
  const Case cases[] = {{"log", ColourTransfer::kLogarithm, true}, {"count", ColourTransfer::kCount, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ZoomView view = Seahorses();
    view.colouring.transfer = c.transfer;
    constexpr uint32_t kSteps = 2500;
    const std::vector<uint8_t> stretches = WalkedStretches(DefaultTrackingPath(), kSteps);
    Recorder recorder;
    StartRecorder(recorder, view, stretches, PrecisionStepLimit(view));
    std::vector<uint8_t> pixels(kFrameBlockBytes);
    RecordInitialFrame(recorder, FrameBuffer{pixels.data()}, nullptr);
    for (uint32_t step = 1; step <= kSteps; ++step) {
      RecordStep(recorder, FrameBuffer{pixels.data()}, stretches[step - 1], nullptr);
      if (step % 500 != 0) continue;
      // Bands reads the whole vector, so it is set to the picture's size for measuring and back to
      // the block's size before the next RecordStep writes to it.
      pixels.resize(kFrameBytes);
      SCOPED_TRACE("step " + std::to_string(step));
      if (c.calm) {
        EXPECT_LE(Noise(pixels), 0.35);
        EXPECT_GE(Bands(pixels), 40);
      } else if (step == 2500) {
        EXPECT_GT(Noise(pixels), 0.6);
      }
      pixels.resize(kFrameBlockBytes);
    }
  }
}

TEST(SmoothColouring, DeepFramesShowBandsAndNoStatic) {
  const DeepPlace* place = FindDeepPlace("window");
  ASSERT_NE(place, nullptr);
  ZoomView view = PlaceView(*place);
  const uint32_t steps = StepsToPlace(view, *place);
  // The colouring of a recording of the whole place, on a frame of its way.
  Recorder whole;
  // Started but not run: starting it for the whole number of steps is enough to settle the
  // colouring, which is read back from its view.
  StartRecorder(whole, view, WalkedStretches(DefaultTrackingPath(), 1), steps);
  // Copied before the width changes, so the frame below is judged with the colouring of the long
  // zoom.
  view.colouring = whole.view.colouring;
  EXPECT_LT(view.colouring.knee, 1e6);
  std::string error;
  ASSERT_TRUE(SetViewWidth(view, "3e-25", error)) << error;
  Recorder recorder;
  StartRecorder(recorder, view, WalkedStretches(DefaultTrackingPath(), 1), 1);
  std::vector<uint8_t> pixels(kFrameBlockBytes);
  RecordInitialFrame(recorder, FrameBuffer{pixels.data()}, nullptr);
  pixels.resize(kFrameBytes);
  EXPECT_LE(Noise(pixels), 0.35);
  EXPECT_GE(Bands(pixels), 100);
}

// The smooth count of centre + offset by plain iteration with MPFR.
double MpfrSmoothCount(const char* re, const char* im, ExtComplex offset, int64_t bits, int64_t limit) {
  mpfr_t cr, ci, zr, zi, r2, i2, t;
  // mpfr_t is an array type, so the list holds pointers and the loop initialises the variables
  // themselves.
  for (mpfr_ptr x : {cr, ci, zr, zi, r2, i2, t}) mpfr_init2(x, bits);
  SetMpfrPoint(cr, ci, re, im, offset, t);
  mpfr_set_zero(zr, 1);
  mpfr_set_zero(zi, 1);
  int64_t n = 0;
  double escaped = -1;
  bool outside = false;
  // The 64 extra rounds let an orbit that has left radius 2 before the limit go on past 256.
  for (; n < limit + 64; ++n) {
    MpfrSquarePlusC(zr, zi, cr, ci, r2, i2);
    mpfr_add(t, r2, i2, MPFR_RNDN);
    // Stands before `outside` is updated, so leaving radius 2 at the limit itself counts as not
    // escaping, as in PlainSmoothCount. With a limit of 12000, an orbit first outside at n = 11999
    // goes on, and one first outside at 12000 gives -1.
    if (!outside && n >= limit) break;
    outside = outside || mpfr_cmp_ui(t, 4) > 0;
    if (mpfr_cmp_ui(t, 65536) > 0) {
      escaped = static_cast<double>(n) + 1 - std::log2(std::log(mpfr_get_d(t, MPFR_RNDN)) / std::log(65536.0));
      break;
    }
  }
  for (mpfr_ptr x : {cr, ci, zr, zi, r2, i2, t}) mpfr_clear(x);
  return escaped;
}

TEST(SmoothColouring, DeepSmoothCountsAreThoseOfPlainIteration) {
  struct Case {
    const char* place;
    int log10Zoom;
    int64_t limit;
  };
  const Case cases[] = {{"window", 20, 12000}, {"leaves", 320, 20000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.place);
    const DeepPlace* place = FindDeepPlace(c.place);
    ASSERT_NE(place, nullptr);
    // The factor is log2(10), turning a power of ten into bits: 320 becomes about 1063.
    const int64_t bits = ReferencePrecisionBits(c.log10Zoom * 3.3219280948873622);
    DeepEngine engine;
    std::string error;
    ASSERT_TRUE(StartDeepEngine(engine, place->re, place->im, bits, DeepSettings{}, error)) << error;
    ExtReal step;
    // Parsed as an ExtReal because 3e-320 lies below the normal range of a double. Divided by 320
    // it is the width of one pixel.
    ASSERT_TRUE(ParseExtReal("3e-" + std::to_string(c.log10Zoom), step));
    step = step / ExtFromDouble(320);
    PrepareDeepEngine(engine, c.limit, step, step * ExtFromDouble(200));
    std::mt19937 random(20261225);
    int agreeing = 0, all = 0;
    for (int i = 0; i < 16; ++i) {
      const int x = static_cast<int>(random() % 320), y = static_cast<int>(random() % 200);
      const ExtComplex offset =
          MakeExtComplex(step * ExtFromDouble(x - 160), step * ExtFromDouble((100 - y) * kRowSpacing));
      const double deep = DeepSmoothCount(engine, offset, c.limit);
      const double plain = MpfrSmoothCount(place->re, place->im, offset, bits, c.limit);
      ++all;
      // A negative count means no escape. There is no difference to measure then, so the two agree
      // if both say so.
      if (deep < 0 || plain < 0) {
        agreeing += (deep < 0) == (plain < 0);
        continue;
      }
      agreeing += std::fabs(deep - plain) < 1e-6 * plain;
    }
    FreeDeepEngine(engine);
    // One of the 16 points may differ.
    EXPECT_GE(agreeing, all - 1);
  }
}

TEST(SmoothColouring, ZoomrecTakesTheColouringWithEveryKindOfView) {
  struct Case {
    std::vector<const char*> arguments;
    ColourTransfer transfer;
    double density, knee;
  };
  // A density or knee that is not given is expected to stay 0. Colouring options stand both before
  // and after --place, so neither order may lose them.
  const Case cases[] = {
      {{"x.fra"}, ColourTransfer::kLogarithm, 0, 0},
      {{"--colours", "count", "x.fra"}, ColourTransfer::kCount, 0, 0},
      {{"--colours", "sqrt", "--density", "2.5", "x.fra"}, ColourTransfer::kSquareRoot, 2.5, 0},
      {{"--place", "twins", "--colours", "linear", "--density", "0.5", "x.fra"}, ColourTransfer::kLinear, 0.5, 0},
      {{"--colours", "count", "--place", "window", "--width", "3e-20", "x.fra"}, ColourTransfer::kCount, 0, 0},
      {{"--knee", "1e4", "--place", "leaves", "x.fra"}, ColourTransfer::kLogarithm, 0, 1e4},
      {{"--julia", "-0.8", "0.156", "--colours", "linear", "x.fra"}, ColourTransfer::kLinear, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"zoomrec"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    SCOPED_TRACE(argv[1]);
    const RecorderCommandLine line = ReadRecorderCommandLine(static_cast<int>(argv.size()), argv.data());
    ASSERT_EQ(line.exitCode, 0) << line.message;
    EXPECT_EQ(line.options.view.colouring.transfer, c.transfer);
    EXPECT_EQ(line.options.view.colouring.density, c.density);
    EXPECT_EQ(line.options.view.colouring.knee, c.knee);
  }
}

// The colouring zoomrec names at the end, the knee it chose included, makes
// the same recording again; its knee is one (the samples chose it) and the
// calm dendrite takes a lower one than the scattered dust.
TEST(SmoothColouring, TheNamedColouringMakesTheRecordingAgain) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> colours;  // of the first run
  };
  const Case cases[] = {
      {{"--place", "dendrite", "--steps", "400"}, {}},
      {{"--place", "dust", "--width", "1e-40", "--steps", "60"}, {}},
      {{"--steps", "100"}, {"--colours", "sqrt"}},
  };
  std::vector<double> knees;
  for (const Case& c : cases) {
    std::vector<std::string> first = c.arguments;
    first.insert(first.end(), c.colours.begin(), c.colours.end());
    first.push_back("a.fra");
    SCOPED_TRACE(first[1]);
    TempDir dir;
    const ProgramResult a = RunZoomrec(first, dir.path);
    ASSERT_EQ(a.exitCode, 0) << a.err;
    const size_t at = a.out.find("colours: ");
    ASSERT_NE(at, std::string::npos) << a.out;
    std::vector<std::string> again = c.arguments;
    // Takes the text after "colours: " (9 characters) up to the end of its line and splits it at
    // blanks into arguments for the second run, which gets none of `c.colours` directly.
    std::istringstream named(a.out.substr(at + 9, a.out.find('\n', at) - at - 9));
    for (std::string word; named >> word;) again.push_back(word);
    const auto knee = std::find(again.begin(), again.end(), "--knee");
    // -1 marks a line that names no knee.
    knees.push_back(knee == again.end() ? -1 : std::stod(*(knee + 1)));
    again.push_back("b.fra");
    const ProgramResult b = RunZoomrec(again, dir.path);
    ASSERT_EQ(b.exitCode, 0) << b.err;
    EXPECT_EQ(ReadBytes(dir.File("a.fra")), ReadBytes(dir.File("b.fra")));
  }
  // The indices follow the order of `cases`; a failed ASSERT in the loop leaves the test, so all
  // three knees are there.
  EXPECT_GT(knees[0], 0);
  EXPECT_GT(knees[1], knees[0]);
  EXPECT_EQ(knees[2], -1) << "a knee is the logarithm's alone";
}

TEST(SmoothColouring, ZoomrecRefusesBadColourings) {
  struct Case {
    std::vector<std::string> arguments;
    const char* says;
  };
  const Case cases[] = {
      {{"--colours", "rainbow", "x.fra"}, "--colours takes one of log, sqrt, linear, count, not 'rainbow'"},
      {{"--density", "0", "x.fra"}, "a positive number"},
      {{"--density", "two", "x.fra"}, "'two' is not a number"},
      {{"--knee", "-5", "x.fra"}, "a positive number"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const ProgramResult r = RunZoomrec(c.arguments, dir.path);
    EXPECT_EQ(r.exitCode, 64) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // The refusal has to come before the output file is created.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path)) << "nothing is written";
  }
}

}  // namespace
