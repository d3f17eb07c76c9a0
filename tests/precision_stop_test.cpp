#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/png.h"
#include "recorder/recorder.h"
#include "testdir.h"

// Zooms that end where double precision does: each line is placed for its
// whole life, so two neighbours may stand far closer than one spacing, and
// the stop must keep even those apart. In the last frame no two
// neighbouring columns, nor rows, are alike.

TEST(PrecisionStop, NoTwoNeighbouringLinesAlikeInTheLastFrame) {
  const std::vector<std::vector<std::string>> views = {
      {"--center", "-0.743643887037151", "0.131825904205330", "--width", "8.6e-11"},
      {"--center", "-0.743643887037151", "0.131825904205330", "--width", "1e-7"},
      {"--julia", "-0.8", "0.156", "--center", "-0.014755874183166507", "0.058662130055566405", "--width", "1e-9"},
  };
  for (const std::vector<std::string>& view : views) {
    TempDir dir;
    std::vector<std::string> arguments = view;
    arguments.insert(arguments.end(), {"--last-frame", "end.png", "zoom.fra"});
    const ProgramResult run = RunZoomrec(arguments, dir.path);
    SCOPED_TRACE(run.out + run.err);
    ASSERT_EQ(run.exitCode, 0);
    std::vector<uint8_t> pixels(kFrameBytes), palette(768);
    ASSERT_TRUE(ReadIndexedPng(dir.File("end.png"), pixels.data(), palette.data()));
    auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * kFrameWidth + static_cast<size_t>(x)]; };
    // Inside the border, which the refill never computes.
    for (int x = 1; x + 2 < kFrameWidth; ++x) {
      bool alike = true;
      for (int y = 1; y + 1 < kFrameHeight && alike; ++y) alike = at(x, y) == at(x + 1, y);
      EXPECT_FALSE(alike) << "columns " << x << " and " << x + 1;
    }
    for (int y = 1; y + 2 < kFrameHeight; ++y) {
      bool alike = true;
      for (int x = 1; x + 1 < kFrameWidth && alike; ++x) alike = at(x, y) == at(x, y + 1);
      EXPECT_FALSE(alike) << "rows " << y << " and " << y + 1;
    }
  }
}

TEST(PrecisionStop, TheStopComesNoLaterThanTheSpacingAloneAllows) {
  // The placed lines only bring the stop earlier, and where the first view
  // is far from double precision, by no more than the closest of them asks.
  ZoomView view;
  std::string error;
  ASSERT_TRUE(SetViewCentre(view, "-0.743643887037151", "0.131825904205330", error));
  const uint32_t spacing = PrecisionStepLimit(view);
  const uint32_t placed = PlacedLinesStepLimit(view, DefaultTrackingPath(), spacing, spacing);
  EXPECT_LE(placed, spacing);
  EXPECT_GT(placed, spacing - 1500);  // lines a hundredth of a pixel apart cost 730 steps
  EXPECT_EQ(RecordedStepLimit(view), placed);
  // A short recording plans no further than its steps ask.
  EXPECT_EQ(PlacedLinesStepLimit(view, DefaultTrackingPath(), spacing, 1000), spacing);
}
