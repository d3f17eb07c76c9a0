#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "export/export.h"
#include "recorder/recorder.h"
#include "testdir.h"
#include "mpfr_plain.h"

// Recordings past double precision: every frame against a full render at
// its grid coordinates (made by the deep engine, itself checked against
// plain MPFR iteration in deep_test.cpp), across the change from doubles to
// the deep engine; playback of a deep recording; the centre's digits as the
// bound of the depth; the options that name places.

namespace {

std::vector<uint8_t> PngIndices(const std::string& file) {
  std::vector<uint8_t> pixels(kFrameBytes), palette(768);
  if (!ReadIndexedPng(file, pixels.data(), palette.data())) return {};
  return pixels;
}

// The Misiurewicz point i, given to 1,010 decimals: its neighbours escape
// after a few thousand iterations even at zoom 1e1000.
std::string ExactlyOne() { return "1." + std::string(1010, '0'); }

TEST(DeepRecordings, FramesAgreeWithAGridRenderAndPlayAsRecorded) {
  struct Case {
    const char* why;
    const char* width;
    uint32_t steps;
  };
  // Around the Misiurewicz point i, whose neighbours escape after a few
  // dozen to a few thousand iterations at any depth: frames stay cheap.
  const Case cases[] = {
      // Doubles reach about 1,900 steps from here: the deep engine takes
      // over at about step 30.
      {"from doubles to the deep engine", "9e-8", 50},
      {"deep from the start", "3e-25", 30},
      {"offsets below the smallest double", "3e-1000", 30},
  };
  static const std::vector<uint8_t> path = TrackingPath();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ZoomView view;
    std::string error;
    ASSERT_TRUE(SetViewCentre(view, "0", ExactlyOne(), error)) << error;
    ASSERT_TRUE(SetViewWidth(view, c.width, error)) << error;
    view.maxIterations = 8000;
    const uint32_t doubles = PrecisionStepLimit(view);
    if (doubles > 0) {
      // The change of arithmetic falls within the recording.
      EXPECT_GT(doubles, kDeepBeforeDoublesEnd);
      EXPECT_LT(doubles - kDeepBeforeDoublesEnd, c.steps);
    }
    // As zoomrec records: the initial frame, then steps up to one that
    // takes values (playback ends on it), every frame's values kept.
    const std::vector<uint8_t> stretches = WalkedStretches(path, c.steps + kLongestSearchForValues);
    OwnedFrame frame;
    Recorder recorder;
    StartRecorder(recorder, view, stretches, c.steps);
    std::vector<uint8_t> recording;
    RecordInitialFrame(recorder, frame.frame, &recording);
    double worst = 1, falseBlack = 0;
    for (uint32_t step = 1;; ++step) {
      const int taken = RecordStep(recorder, frame.frame, stretches[step - 1], &recording);
      if (step % 25 == 0 || (step >= c.steps && taken > 0)) {
        const RenderAgreement agreement = CompareWithGridRender(recorder, frame.frame);
        worst = std::min(worst, agreement.agreeing);
        falseBlack = std::max(falseBlack, agreement.falseBlack);
      }
      if (step >= c.steps && taken > 0) break;
    }
    EXPECT_GE(worst, 0.99);
    // Black only where the player's refill copies a black neighbour on
    // instead of asking for a value: a few pixels in a hundred thousand.
    EXPECT_LE(falseBlack, 1e-4);

    TempDir dir;
    dir.Write("dijuit.dat", path);
    dir.Write("zoom0001.fra", recording);
    const ProgramResult play =
        RunZoomplay({"--headless", "--seed", "1", "--last-frame", "play.png", "zoom0001.fra"}, dir.path);
    ASSERT_EQ(play.exitCode, 0) << play.err;
    EXPECT_TRUE(PngIndices(dir.File("play.png")) == frame.Snapshot()) << "the played frame differs from the recorder's";
  }
}

TEST(DeepRecordings, TheCentresDigitsBoundTheDepth) {
  ZoomView view;
  std::string error;
  // 21 decimals name a point to 1e-21: pixels come to ten of those 31
  // steps after a spacing of 3.9e-18 / 320.
  ASSERT_TRUE(SetViewCentre(view, "0", "1.000000000000000000001", error));
  ASSERT_TRUE(SetViewWidth(view, "3.9e-18", error));
  EXPECT_EQ(DigitsStepLimit(view), 31u);
  EXPECT_EQ(DepthStepLimit(view), DigitsStepLimit(view));

  TempDir dir;
  RecorderOptions options;
  options.view = view;
  options.view.maxIterations = 2000;
  options.pathFile = dir.File("dijuit.dat");
  options.output = dir.File("rec.fra");
  options.steps = 60;
  const RecordedZoom cut = RecordZoom(options);
  ASSERT_EQ(cut.exitCode, 0) << cut.error;
  EXPECT_LE(cut.steps, DigitsStepLimit(view) + kLongestSearchForValues);
  EXPECT_GE(cut.steps, DigitsStepLimit(view));

  // Too narrow for the digits from the start: refused, naming the depth.
  ASSERT_TRUE(SetViewCentre(options.view, "-0.743643887037151", "0.131825904205330", error));
  ASSERT_TRUE(SetViewWidth(options.view, "1e-30", error));
  const RecordedZoom refused = RecordZoom(options);
  EXPECT_EQ(refused.exitCode, kExitUsage);
  EXPECT_NE(refused.error.find("digits"), std::string::npos) << refused.error;
  EXPECT_NE(refused.error.find("zoom 9.3"), std::string::npos) << refused.error;
}

TEST(DeepRecordings, WidthsOfAnyMagnitudeAndTheirZoom) {
  struct Case {
    const char* width;
    int64_t exponent;  // 0: a plain double
    const char* zoom;  // at step 0
  };
  const Case cases[] = {
      {"3", 0, "1"},
      {"3e-200", 0, "1e+200"},
      {"4e-1086", -3606, "7.50e1085"},
      {"3e-100000", -332192, "1.00e100000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    ZoomView view;
    std::string error;
    ASSERT_TRUE(SetViewWidth(view, c.width, error)) << error;
    EXPECT_EQ(view.widthExponent, c.exponent);
    EXPECT_EQ(ZoomText(view, 0), c.zoom);
  }
  ZoomView view;
  std::string error;
  for (const char* bad : {"0", "-1e-5", "1e-5x", "", "nan"}) EXPECT_FALSE(SetViewWidth(view, bad, error)) << bad;
  EXPECT_FALSE(SetViewCentre(view, "0.1.2", "0", error));
}

TEST(DeepPlacesOptions, ListedNamedAndRefusedWhenUnknown) {
  TempDir dir;
  const ProgramResult list = RunZoomrec({"--list-places"}, dir.path);
  EXPECT_EQ(list.exitCode, 0) << list.err;
  int deep = 0;
  for (const DeepPlace& place : DeepPlaces()) {
    EXPECT_NE(list.out.find(place.name), std::string::npos) << place.name;
    ExtReal zoom;
    ASSERT_TRUE(ParseExtReal(place.zoom, zoom));
    deep += zoom.exponent >= 99;  // 1e30 and deeper
  }
  EXPECT_GE(deep, 6);
  EXPECT_TRUE(FindDeepPlace("star") && std::string(FindDeepPlace("star")->zoom) == "1e1086");

  const ProgramResult unknown = RunZoomrec({"--place", "nowhere", "x.fra"}, dir.path);
  EXPECT_EQ(unknown.exitCode, kExitUsage);
  EXPECT_NE(unknown.err.find("no built-in place is called 'nowhere'"), std::string::npos) << unknown.err;
  EXPECT_NE(unknown.err.find("star"), std::string::npos) << unknown.err;
  const ProgramResult both = RunZoomrec({"--place", "star", "--center", "0", "1", "x.fra"}, dir.path);
  EXPECT_EQ(both.exitCode, kExitUsage);

  const ProgramResult twins = RunZoomrec({"--place", "twins", "--steps", "40", "zoom0001.fra"}, dir.path);
  EXPECT_EQ(twins.exitCode, 0) << twins.err;

  const ProgramResult demo = RunZoomplay({"--headless", "--demo", "--place", "nowhere"}, dir.path);
  EXPECT_EQ(demo.exitCode, kExitUsage);
  EXPECT_NE(demo.err.find("star"), std::string::npos) << demo.err;
  const ProgramResult noDemo = RunZoomplay({"--headless", "--place", "star"}, dir.path);
  EXPECT_EQ(noDemo.exitCode, kExitUsage);
}

}  // namespace

namespace {}  // namespace

TEST(FindMinibrot, FindsThePeriodAndTheNucleusToManyDigits) {
  struct Case {
    const char* re;
    const char* im;
    const char* width;
    int64_t period;
    const char* nucleusRe;  // a prefix of the known nucleus, on the real axis
  };
  const Case cases[] = {
      {"0.1", "0.05", "0.5", 1, "0"},
      {"-1.02", "0.01", "0.1", 2, "-1.0000000000"},
      {"-1.7548", "0", "0.2", 3, "-1.754877666"},
      // From deep in: the nucleus to the first view's pixels.
      {"-1.7548776662466", "1e-14", "1e-12", 3, "-1.75487766624669276005"},
      {"-1.754877666246692760049508896358528", "0", "1e-30", 3, "-1.754877666246692760049508896358528"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.re) + " " + c.im + " width " + c.width);
    ZoomView view;
    std::string error;
    ASSERT_TRUE(SetViewCentre(view, c.re, c.im, error));
    ASSERT_TRUE(SetViewWidth(view, c.width, error));
    Minibrot found;
    ASSERT_TRUE(FindMinibrot(view, found, error)) << error;
    EXPECT_EQ(found.period, c.period);
    EXPECT_EQ(found.re.rfind(c.nucleusRe, 0), 0u) << found.re;
    EXPECT_LT(std::abs(std::strtod(found.im.c_str(), nullptr)), 1e-9) << found.im;
    EXPECT_LE(found.newtonSteps, kMostNewtonSteps);
    // Independently: the orbit returns to 0 at step p far closer than the
    // first view's pixels, and comes nowhere near it before.
    const std::vector<double> norms = MpfrLog2Norms(found.re, found.im, c.period, 512);
    const double log2Pixel = std::log2(view.width / kFrameWidth) + static_cast<double>(view.widthExponent);
    EXPECT_LT(norms.back(), log2Pixel - 8);
    for (int64_t n = 0; n + 1 < c.period; ++n) EXPECT_GT(norms[n], -4) << "step " << n + 1;
  }
}

TEST(FindMinibrot, FramesAMinibrotFoundInSeahorseValley) {
  ZoomView view;
  std::string error;
  // Nearer the period-39 nucleus than the period-998 one at the default centre.
  ASSERT_TRUE(SetViewCentre(view, "-0.7436423", "0.1318265", error));
  ASSERT_TRUE(SetViewWidth(view, "1e-5", error));
  Minibrot found;
  ASSERT_TRUE(FindMinibrot(view, found, error)) << error;
  EXPECT_EQ(found.period, 39);
  const std::vector<double> norms = MpfrLog2Norms(found.re, found.im, found.period, 256);
  EXPECT_LT(norms.back(), std::log2(1e-5 / kFrameWidth) - 8);
  // The framing view is a few times the minibrot, well inside the first.
  EXPECT_LT(found.log2Size, std::log2(1e-5));
  EXPECT_GT(found.log2Size, std::log2(1e-8));
  uint32_t steps = 0;
  AimAtMinibrot(view, found, steps);
  EXPECT_EQ(CentreDigits(view, false), found.re);
  EXPECT_GE(steps, 1u);
  EXPECT_EQ(view.maxIterations, 0);  // the depth's own limit is higher than 50 per period

  // A long period raises the limit, a given limit stays, given steps stay.
  Minibrot deep = found;
  deep.period = 998;
  steps = 0;
  AimAtMinibrot(view, deep, steps);
  EXPECT_EQ(view.maxIterations, 998 * kMinibrotIterationsPerPeriod);
  view.maxIterations = 7000;
  steps = 300;
  AimAtMinibrot(view, deep, steps);
  EXPECT_EQ(view.maxIterations, 7000);
  EXPECT_EQ(steps, 300u);
}

TEST(FindMinibrot, AViewFarFromTheSetIsRefused) {
  ZoomView view;
  std::string error;
  ASSERT_TRUE(SetViewCentre(view, "1.5", "1.5", error));
  ASSERT_TRUE(SetViewWidth(view, "0.01", error));
  Minibrot found;
  EXPECT_FALSE(FindMinibrot(view, found, error));
  EXPECT_NE(error.find("no minibrot near this view"), std::string::npos) << error;

  TempDir dir;
  const ProgramResult run =
      RunZoomrec({"--find-minibrot", "--center", "1.5", "1.5", "--width", "0.01", "zoom0001.fra"}, dir.path);
  EXPECT_EQ(run.exitCode, kExitUsage);
  EXPECT_NE(run.err.find("no minibrot near this view"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir.File("zoom0001.fra")));
  const ProgramResult julia = RunZoomrec({"--find-minibrot", "--julia", "-0.8", "0.156", "zoom0001.fra"}, dir.path);
  EXPECT_EQ(julia.exitCode, kExitUsage);
}

TEST(FindMinibrot, ZoomrecRecordsTheZoomAndZoomplayPlaysIt) {
  TempDir dir;
  const ProgramResult run = RunZoomrec(
      {"--find-minibrot", "--center", "-0.7436423", "0.1318265", "--width", "1e-5", "--steps", "300", "zoom0001.fra"},
      dir.path);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("minibrot of period 39 at -0.7436423"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("300 steps"), std::string::npos) << run.out;
  const ProgramResult play = RunZoomplay({"--headless", "--max-steps", "0", "zoom0001.fra"}, dir.path);
  EXPECT_EQ(play.exitCode, 0) << play.err;
}
