#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "export/export.h"
#include "frame/frame.h"
#include "recorder/recorder.h"
#include "platform/workers.h"
#include "testdir.h"

// The recorder's geometry and values are checked in process against plain
// reference computations; zoomrec itself is run as a real binary in a
// temporary directory, and what it writes is played by the real zoomplay.

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr uint32_t kSlowdown = 4;
#else
constexpr uint32_t kSlowdown = 1;
#endif
// Heavy checks take fewer steps under the sanitizers, which run the
// escape-time loop many times slower.
uint32_t Steps(uint32_t plain) { return plain / kSlowdown; }

// The default path, made once: it takes a moment.
const std::vector<uint8_t>& DefaultPath() {
  static const std::vector<uint8_t> path = TrackingPath();
  return path;
}

// A view coloured by escape count, which ReferenceValue below computes the
// plain way (the smooth colourings have tests of their own).
ZoomView Counted(ZoomView view) {
  view.colouring.transfer = ColourTransfer::kCount;
  return view;
}

ZoomView Seahorses(int maxIterations = 0) {
  ZoomView view = Counted({});
  view.centreRe = -0.743643887037151;
  view.centreIm = 0.131825904205330;
  view.width = 3.0;
  view.maxIterations = maxIterations;
  return view;
}

// The tests of the grid run on one core (CoreLimit quiet(1)): their values
// only make the frame realistic, and on a busy machine waking every core for
// a few hundred points per step costs far more than it saves.

// A frame the size of the player's block, zeros like a fresh one.
struct Frame {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kFrameBlockBytes, 0);
  FrameBuffer buffer() { return FrameBuffer{bytes.data()}; }
  std::vector<uint8_t> Picture() const { return {bytes.begin(), bytes.begin() + kFrameBytes}; }
};

// Escape time written the plain way, one point at a time: the count of
// iterations before |z| first exceeds 2.
uint8_t ReferenceValue(double zr, double zi, double cr, double ci, int maxIterations) {
  for (int n = 0; n < maxIterations; ++n) {
    const double r2 = zr * zr, i2 = zi * zi;
    if (r2 + i2 > 4.0) return static_cast<uint8_t>(1 + n % 255);
    const double nextImaginary = 2.0 * zr * zi + ci;
    zr = r2 - i2 + cr;
    zi = nextImaginary;
  }
  return 0;
}

uint8_t ReferenceValue(const ZoomView& view, double re, double im, int maxIterations) {
  return view.julia ? ReferenceValue(re, im, view.juliaRe, view.juliaIm, maxIterations)
                    : ReferenceValue(0.0, 0.0, re, im, maxIterations);
}

// Index of the first line not strictly beyond the one before it, -1 if none.
int FirstFold(const double* p, int count) {
  for (int i = 1; i < count; ++i)
    if (!(p[i] > p[i - 1])) return i;
  return -1;
}

// The player's indices in an indexed PNG; empty when it is not one.
std::vector<uint8_t> PngIndices(const std::string& file) {
  std::vector<uint8_t> pixels(kFrameBytes), palette(kColourRegisterBytes);
  if (!ReadIndexedPng(file, pixels.data(), palette.data())) return {};
  return pixels;
}

size_t DistinctValues(const std::vector<uint8_t>& pixels) {
  return std::set<uint8_t>(pixels.begin(), pixels.end()).size();
}

std::vector<std::string> FilesIn(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A recording made in process as zoomrec makes it: the initial frame, then
// the steps' values with the path walked as playback walks it.
std::vector<uint8_t> RecordInProcess(const ZoomView& view, const std::vector<uint8_t>& path, uint32_t steps) {
  const CoreLimit quiet(1);
  Frame frame;
  Recorder recorder;
  const std::vector<uint8_t> stretches =
      WalkedStretches(path, std::min(PrecisionStepLimit(view), steps + kLongestSearchForValues));
  StartRecorder(recorder, view, stretches, steps);
  std::vector<uint8_t> out;
  RecordInitialFrame(recorder, frame.buffer(), &out);
  for (uint32_t s = 0; s < steps; ++s) RecordStep(recorder, frame.buffer(), stretches[s], &out);
  return out;
}

// The stretch parameters playback takes from a path file, step after step.
std::vector<uint8_t> Walked(const std::vector<uint8_t>& path, size_t steps) {
  PathWalk walk{&path};
  std::vector<uint8_t> stretches;
  for (size_t s = 0; s < steps; ++s) stretches.push_back(NextWalkedStretch(walk));
  return stretches;
}

// Summed squared distance of every line from where the ideal view puts it.
double GridCost(const TrackingGrid& grid) {
  double cost = 0;
  for (int x = 0; x < kFrameWidth; ++x) cost += (grid.column[x] - x) * (grid.column[x] - x);
  for (int y = 0; y < kFrameHeight; ++y) cost += (grid.row[y] - y) * (grid.row[y] - y);
  return cost;
}

}  // namespace

// ---------------------------------------------------------------------------
// The tracking path: pure geometry, no values.

TEST(TrackingPath, DefaultHoldsOnlyStretchesThePlayerRefills) {
  const std::vector<uint8_t>& path = DefaultPath();
  ASSERT_EQ(path.size(), 65535u);
  EXPECT_EQ(path.size(), kLongestPath);
  for (size_t i = 0; i < path.size(); ++i) {
    ASSERT_LE(path[i], kLargestStretch) << "byte " << i;
    // Rows inserted by 98 are never refilled: they would repeat a row.
    ASSERT_NE(path[i], 98) << "byte " << i;
  }
  // A zoom needs both small and large stretches, not one parameter forever.
  EXPECT_GT(std::set<uint8_t>(path.begin(), path.end()).size(), 100u);
  // A shorter path is the start of the same one.
  const std::vector<uint8_t> start = TrackingPath(500);
  EXPECT_TRUE(std::equal(start.begin(), start.end(), path.begin()));
}

TEST(TrackingPath, KeepsEveryLineWithinTwoPixelsOfTheIdealView) {
  const std::vector<uint8_t>& path = DefaultPath();
  TrackingGrid grid;
  StartTrackingGrid(grid);
  double largest = 0, sum = 0;
  size_t count = 0;
  uint32_t worstStep = 0;
  for (size_t s = 0; s < 10000; ++s) {
    AdvanceTrackingGrid(grid, path[s]);
    for (int x = 0; x < kFrameWidth; ++x) {
      const double d = std::fabs(grid.column[x] - x);
      if (d > largest) largest = d, worstStep = static_cast<uint32_t>(s + 1);
      sum += d;
      ++count;
    }
    for (int y = 0; y < kFrameHeight; ++y) {
      const double d = std::fabs(grid.row[y] - y);
      if (d > largest) largest = d, worstStep = static_cast<uint32_t>(s + 1);
      sum += d;
      ++count;
    }
  }
  EXPECT_LT(largest, 2.0) << "at step " << worstStep;
  EXPECT_LE(sum / static_cast<double>(count), 0.5);
}

TEST(TrackingPath, EachStretchKeepsTheLinesInReachAndClosestToTheIdealView) {
  // Against a brute force over every parameter: move a copy of the grid and
  // measure it whole. Among the stretches that leave no line out of its
  // reach, the closest; when every stretch leaves some out, one that leaves
  // out the fewest.
  const std::vector<uint8_t>& path = DefaultPath();
  TrackingGrid grid;
  StartTrackingGrid(grid);
  for (size_t s = 0; s < Steps(12000); ++s) {
    if (s % 61 == 0 || s < 5) {
      SCOPED_TRACE("step " + std::to_string(s + 1));
      const uint8_t chosen = ChooseTrackingStretch(grid);
      ASSERT_EQ(chosen, path[s]);
      struct Outcome {
        int outOfReach = 0;
        double cost = 0;
      };
      std::vector<Outcome> outcomes(kLargestStretch + 1);
      int fewestOut = INT32_MAX;
      for (int a = 0; a <= kLargestStretch; ++a) {
        if (a == 98) continue;
        TrackingGrid moved = grid;
        AdvanceTrackingGrid(moved, static_cast<uint8_t>(a));
        for (const LineReach& r : moved.columnReach) outcomes[a].outOfReach += r.shortBy > 0;
        for (const LineReach& r : moved.rowReach) outcomes[a].outOfReach += r.shortBy > 0;
        outcomes[a].cost = GridCost(moved);
        fewestOut = std::min(fewestOut, outcomes[a].outOfReach);
      }
      EXPECT_EQ(outcomes[chosen].outOfReach, fewestOut) << "chose " << int{chosen};
      double best = INFINITY;
      for (int a = 0; a <= kLargestStretch; ++a)
        if (a != 98 && outcomes[a].outOfReach == fewestOut) best = std::min(best, outcomes[a].cost);
      if (fewestOut == 0) {
        EXPECT_LE(outcomes[chosen].cost, best * (1 + 1e-9) + 1e-9) << "chose " << int{chosen};
      }
    }
    AdvanceTrackingGrid(grid, path[s]);
  }
}

TEST(TrackingPath, LinesPlacedForTheirLivesTrackATrueZoomAcrossEveryWrap) {
  // Playback walks the path in a cycle whose first pass is a byte short, so
  // at each wrap bytes chosen for the start meet the lines of the end. Every
  // line is placed for its whole life, which the walk decides in advance.
  const std::vector<uint8_t>& path = DefaultPath();
  const uint32_t steps = Steps(kCheckedPathSteps);
  const PathTracking tracking = TrackPath(path, steps);
  EXPECT_LE(tracking.overall.largest, 1.5) << "at step " << tracking.worstStep;
  EXPECT_LE(tracking.overall.Mean(), 0.35);
  EXPECT_LE(tracking.firstSteps.largest, 1.5);
  EXPECT_LE(tracking.firstSteps.Mean(), 0.35);
  EXPECT_LE(tracking.afterWraps.largest, 1.5);
  EXPECT_LE(tracking.afterWraps.Mean(), 0.35);
  // Every wrap counted: 520 lines over kTrackedFirstSteps steps each.
  EXPECT_EQ(tracking.afterWraps.count, (steps / path.size()) * kTrackedFirstSteps * 520u);

  // Lines put where the ideal view of their birth step has them drift far
  // off after the first wrap.
  TrackingGrid grid;
  StartTrackingGrid(grid);
  const std::vector<uint8_t> stretches = WalkedStretches(path, 67000);
  double largest = 0;
  for (uint32_t s = 1; s <= stretches.size(); ++s) {
    AdvanceTrackingGrid(grid, stretches[s - 1]);
    if (s < path.size()) continue;
    for (int x = 0; x < 320; ++x) largest = std::max(largest, std::fabs(grid.column[x] - x));
  }
  EXPECT_GT(largest, 10.0);
}

TEST(TrackingPath, TheRecordersGridIsThePlannedOne) {
  // The recorder places its lines as the plan does: its tracking figure over
  // a recording is the plan's over the same steps.
  const CoreLimit quiet(1);
  const uint32_t steps = Steps(2000);
  const std::vector<uint8_t> stretches = WalkedStretches(DefaultPath(), steps);
  Frame frame;
  Recorder recorder;
  StartRecorder(recorder, Seahorses(1), stretches, steps);
  RecordInitialFrame(recorder, frame.buffer(), nullptr);
  TrackingError error;
  for (uint8_t a : stretches) {
    RecordStep(recorder, frame.buffer(), a, nullptr);
    AddTrackingError(recorder, error);
  }
  const PathTracking planned = TrackPath(DefaultPath(), steps);
  EXPECT_NEAR(error.largest, planned.overall.largest, 1e-6);
  EXPECT_NEAR(error.Mean(), planned.overall.Mean(), 1e-4);  // a few lines kept between their neighbours
  EXPECT_LE(error.largest, 1.5);
}

TEST(TrackingPath, WalkedAsPlaybackWalksIt) {
  // The first pass is one byte short; bytes above 157 play as 157; an empty
  // file reads as the end-of-file byte.
  EXPECT_EQ(Walked({10, 20, 30}, 8), (std::vector<uint8_t>{10, 20, 10, 20, 30, 10, 20, 30}));
  EXPECT_EQ(Walked({200, 158, 157, 0}, 4), (std::vector<uint8_t>{157, 157, 157, 157}));
  EXPECT_EQ(Walked({}, 3), (std::vector<uint8_t>{26, 26, 26}));
}

// ---------------------------------------------------------------------------
// The recorder: the coordinate grid and the values asked of it.

TEST(RecorderGrid, StartsEvenlySpacedAroundTheCentre) {
  ZoomView view = Seahorses();
  view.width = 0.25;
  Recorder recorder;
  StartRecorder(recorder, view, {}, 0);
  EXPECT_DOUBLE_EQ(recorder.spacing, 0.25 / 320);
  for (int x = 0; x < 320; ++x) ASSERT_DOUBLE_EQ(recorder.columnOffset[x], (x - 160) * 0.25 / 320) << x;
  for (int y = 0; y < 200; ++y) ASSERT_DOUBLE_EQ(recorder.rowOffset[y], (y - 100) * 1.2 * 0.25 / 320) << y;
  EXPECT_EQ(recorder.step, 0u);
  EXPECT_EQ(recorder.valueCount, 0u);
}

TEST(RecorderGrid, StaysStrictlyIncreasingAndTrackedOverThousandsOfSteps) {
  // Paths that zoom, played on a real picture. (A path that keeps one
  // parameter pins the middle lines forever; the lines inserted next to them
  // then need ever more coordinates in a fixed gap, so no grid of doubles can
  // stay strictly increasing under it for long.)
  struct Case {
    const char* why;
    std::vector<uint8_t> path;
    uint32_t steps;
    bool tracks;  // held within the tracking bound
  };
  std::vector<uint8_t> bitReversed = BitReversedPath();
  const size_t withCopies = bitReversed.size();
  std::erase(bitReversed, 98);
  ASSERT_EQ(bitReversed.size(), withCopies - 1);
  std::vector<uint8_t> shuffled;
  for (int i = 0; i <= kLargestStretch; ++i)
    if (i != 98) shuffled.push_back(static_cast<uint8_t>(i));
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  const Case cases[] = {
      {"default path", DefaultPath(), 4000, true},
      {"bit-reversed order of 0..157 without 98", bitReversed, 3000, false},
      {"shuffled 0..157 without 98", shuffled, 3000, false},
  };
  const CoreLimit quiet(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Frame frame;
    Recorder recorder;
    StartRecorder(recorder, Seahorses(48), WalkedStretches(c.path, c.steps), c.steps);
    RecordInitialFrame(recorder, frame.buffer(), nullptr);
    PathWalk walk{&c.path};
    TrackingError error;
    for (uint32_t s = 1; s <= c.steps; ++s) {
      RecordStep(recorder, frame.buffer(), NextWalkedStretch(walk), nullptr);
      AddTrackingError(recorder, error);
      const int column = FirstFold(recorder.columnOffset, kFrameWidth);
      const int row = FirstFold(recorder.rowOffset, kFrameHeight);
      ASSERT_EQ(column, -1) << "column " << column << " at step " << s;
      ASSERT_EQ(row, -1) << "row " << row << " at step " << s;
    }
    EXPECT_EQ(recorder.step, c.steps);
    EXPECT_NEAR(recorder.spacing, 3.0 / 320 / std::pow(kZoomPerStep, c.steps), 1e-9 * recorder.spacing);
    if (c.tracks) {
      EXPECT_LT(error.largest, 2.0);
      EXPECT_LE(error.Mean(), 0.5);
    }
  }
}

TEST(RecorderGrid, OnlyRowsCopiedBy98ShareACoordinate) {
  // 98 inserts rows 1 and 199 that the refill leaves as copies of their
  // neighbours: their pixels come from the neighbour's coordinate, and the
  // grid says so until the copies leave the frame at the border.
  const CoreLimit quiet(1);
  const std::vector<uint8_t> path = BitReversedPath();
  Frame frame;
  Recorder recorder;
  StartRecorder(recorder, Seahorses(48), WalkedStretches(path, 1500), 1500);
  RecordInitialFrame(recorder, frame.buffer(), nullptr);
  PathWalk walk{&path};
  int ties = 0;
  for (uint32_t s = 1; s <= 1500; ++s) {
    RecordStep(recorder, frame.buffer(), NextWalkedStretch(walk), nullptr);
    ASSERT_EQ(FirstFold(recorder.columnOffset, 320), -1) << "step " << s;
    for (int y = 1; y < kFrameHeight; ++y) {
      if (recorder.rowOffset[y] > recorder.rowOffset[y - 1]) continue;
      ASSERT_EQ(recorder.rowOffset[y], recorder.rowOffset[y - 1]) << "row " << y << " folds at step " << s;
      ASSERT_TRUE(y <= 2 || y >= 198) << "rows " << y - 1 << " and " << y << " tie at step " << s;
      ++ties;
    }
  }
  EXPECT_GT(ties, 0) << "the path should have asked for 98";
}

TEST(RecorderValues, InitialFrameIsTheFullRenderInTheRecordingsOrder) {
  for (bool julia : {false, true}) {
    SCOPED_TRACE(julia ? "julia" : "mandelbrot");
    ZoomView view = Seahorses(300);
    if (julia) view = Counted({0.0, 0.0, 3.2, true, -0.8, 0.156, 300});
    Frame frame;
    Recorder recorder;
    StartRecorder(recorder, view, {}, 0);
    std::vector<uint8_t> out;
    RecordInitialFrame(recorder, frame.buffer(), &out);
    ASSERT_EQ(out.size(), static_cast<size_t>(kInitialFrameValues));
    EXPECT_EQ(recorder.valueCount, static_cast<uint64_t>(kInitialFrameValues));
    const double spacing = view.width / 320;
    size_t next = 0;
    for (int x = 1; x <= 318; ++x)
      for (int y = 1; y <= 198; ++y) {
        const uint8_t want =
            ReferenceValue(view, view.centreRe + (x - 160) * spacing, view.centreIm - (y - 100) * 1.2 * spacing, 300);
        ASSERT_EQ(out[next], want) << "(" << x << ", " << y << ")";
        ASSERT_EQ(PixelAt(frame.buffer(), x, y), want) << "(" << x << ", " << y << ")";
        ++next;
      }
    EXPECT_GT(DistinctValues(frame.Picture()), 20u);
  }
}

TEST(RecorderValues, EachStepAsksForEveryValueAtThePixelsTrackedCoordinate) {
  // The step is replayed as playback would do it, taking the recorded
  // values; each request's value must be the escape time at the coordinate
  // the recorder holds for that pixel's column and row after the step.
  struct Case {
    const char* why;
    std::vector<uint8_t> path;
  };
  const CoreLimit quiet(1);
  const Case cases[] = {
      {"default path", TrackingPath(400)},
      {"bit-reversed path", BitReversedPath()},
      {"sideways and 98", {99, 157, 98, 0, 98, 130}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const ZoomView view = Seahorses(250);
    Frame frame;
    Recorder recorder;
    StartRecorder(recorder, view, WalkedStretches(c.path, 400), 400);
    RecordInitialFrame(recorder, frame.buffer(), nullptr);
    PathWalk walk{&c.path};
    uint64_t total = recorder.valueCount;
    size_t asked = 0;
    for (uint32_t s = 1; s <= 400; ++s) {
      const uint8_t a = NextWalkedStretch(walk);
      Frame replay = frame;
      std::vector<uint8_t> out;
      const int taken = RecordStep(recorder, frame.buffer(), a, &out);
      ASSERT_EQ(static_cast<size_t>(taken), out.size()) << "step " << s;
      total += out.size();
      ASSERT_EQ(recorder.valueCount, total) << "step " << s;
      EXPECT_EQ(recorder.maxIterations, 250);

      std::vector<std::pair<int, int>> requests;
      StretchFrame(replay.buffer(), a);
      RefillInsertedLinesFrom(replay.buffer(), a, [&](int16_t x, int16_t y) -> uint8_t {
        requests.emplace_back(x, y);
        return requests.size() <= out.size() ? out[requests.size() - 1] : 0;
      });
      ASSERT_EQ(requests.size(), out.size()) << "step " << s;
      ASSERT_EQ(replay.Picture(), frame.Picture()) << "step " << s;
      for (size_t i = 0; i < out.size(); ++i) {
        const auto [x, y] = requests[i];
        const uint8_t want =
            ReferenceValue(view, view.centreRe + recorder.columnOffset[x], view.centreIm - recorder.rowOffset[y], 250);
        ASSERT_EQ(out[i], want) << "step " << s << " a " << int{a} << " pixel (" << x << ", " << y << ")";
      }
      asked += out.size();
    }
    // Enough was asked for the comparison to mean something.
    EXPECT_GT(asked, 10000u);
  }
}

// Where each pixel of the frame got its value: the point it was computed at.
// The stretch is applied as the plain mapping of the frame (every pixel
// outside the centre square takes the one a pixel nearer the centre), and
// the pixels that the refill asks for get new points, in the order asked.
struct Provenance {
  struct Point {
    double re, im;
    uint8_t value;
    uint32_t lastShown;
  };
  std::vector<Point> points;
  std::vector<uint32_t> source = std::vector<uint32_t>(kFrameBytes);

  void Stretch(int a) {
    const std::vector<uint32_t> old = source;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        const int dx = x <= 159 - a ? 1 : x >= 161 + a ? -1 : 0;
        const int dy = a >= 99 ? 0 : y <= 99 - a ? 1 : y >= 101 + a ? -1 : 0;
        source[x + 320 * y] = old[(x + dx) + 320 * (y + dy)];
      }
  }
  void Take(int x, int y, double re, double im, uint8_t value) {
    source[x + 320 * y] = static_cast<uint32_t>(points.size());
    points.push_back({re, im, value, 0});
  }
  void Shown(uint32_t step) {
    ForEachInnerPixel([&](int16_t x, int16_t y) { points[source[x + 320 * y]].lastShown = step; });
  }
};

TEST(RecorderValues, EveryValueHoldsForAsLongAsItsPixelIsShown) {
  // At every step, a full render with the limit then in force would give
  // every point shown its value: no pixel black whose point escapes, however
  // long it stays (the centre pixel the whole recording), and no colour but
  // the point's own. Each place starts where the growing limit matters: the
  // centre of the seahorse valley escapes after about 3,085 iterations, and
  // from width 3/2^22 a minibrot's surroundings come into view.
  struct Case {
    const char* why;
    ZoomView view;
    uint32_t steps;
    bool showsTheSet;
  };
  ZoomView deep = Seahorses();
  deep.width = 3.0 / (1 << 25);
  ZoomView centre = Seahorses();
  centre.width = 3.0 / (1 << 8);
  const Case cases[] = {
      {"the centre escapes once the limit passes 3,085", centre, Steps(400), true},
      {"past a minibrot", deep, Steps(200), true},
      {"julia", Counted({-0.014755874183166507, 0.058662130055566405, 3.0 / (1 << 4), true, -0.8, 0.156, 0}),
       Steps(300), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::vector<uint8_t> stretches = WalkedStretches(DefaultPath(), c.steps);
    Frame frame;
    Recorder recorder;
    StartRecorder(recorder, c.view, stretches, c.steps);
    std::vector<uint8_t> initial;
    RecordInitialFrame(recorder, frame.buffer(), &initial);
    Provenance provenance;
    size_t next = 0;
    ForEachInnerPixel([&](int16_t x, int16_t y) {
      provenance.Take(x, y, c.view.centreRe + recorder.columnOffset[x], c.view.centreIm - recorder.rowOffset[y],
                      initial[next++]);
    });
    provenance.Shown(0);
    for (uint32_t s = 1; s <= c.steps; ++s) {
      const uint8_t a = stretches[s - 1];
      Frame replay = frame;
      std::vector<uint8_t> out;
      RecordStep(recorder, frame.buffer(), a, &out);
      provenance.Stretch(a);
      size_t asked = 0;
      StretchFrame(replay.buffer(), a);
      RefillInsertedLinesFrom(replay.buffer(), a, [&](int16_t x, int16_t y) -> uint8_t {
        const uint8_t value = asked < out.size() ? out[asked++] : 0;
        provenance.Take(x, y, c.view.centreRe + recorder.columnOffset[x], c.view.centreIm - recorder.rowOffset[y],
                        value);
        return value;
      });
      ASSERT_EQ(asked, out.size()) << "step " << s;
      provenance.Shown(s);
      ForEachInnerPixel([&](int16_t x, int16_t y) {
        ASSERT_EQ(PixelAt(frame.buffer(), x, y), provenance.points[provenance.source[x + 320 * y]].value)
            << "step " << s;
      });
    }
    // The last frame against a full render at its grid coordinates: only
    // the refill's copies over uniform neighbourhoods may differ.
    const int limit = StepIterationLimit(c.view, c.steps);
    size_t agreeing = 0;
    ForEachInnerPixel([&](int16_t x, int16_t y) {
      agreeing += PixelAt(frame.buffer(), x, y) == ReferenceValue(c.view, c.view.centreRe + recorder.columnOffset[x],
                                                                  c.view.centreIm - recorder.rowOffset[y], limit);
    });
    EXPECT_GE(agreeing, kInitialFrameValues * 99 / 100);
    size_t black = 0;
    for (const Provenance::Point& p : provenance.points) {
      const int limit = StepIterationLimit(c.view, p.lastShown);
      if (p.value == 0) ++black;
      // A point of the set may be shown black; a point that escapes shows
      // its count, also when it escapes only after the limit then in force.
      const uint8_t want = ReferenceValue(c.view, p.re, p.im, p.value == 0 ? limit : recorder.maxIterations);
      ASSERT_EQ(p.value, want) << "point " << p.re << " " << p.im << " last shown at step " << p.lastShown;
    }
    if (c.showsTheSet) {
      EXPECT_GT(black, 100u);
    }
    const Provenance::Point& middle = provenance.points[provenance.source[160 + 320 * 100]];
    EXPECT_EQ(middle.lastShown, c.steps);
    EXPECT_EQ(middle.re, c.view.centreRe);
    EXPECT_EQ(middle.im, c.view.centreIm);
  }
}

TEST(RecorderValues, InsertedLinesSitWhereThePlanPlacesThem) {
  // Each where its whole life puts it best (off the plan: where the ideal
  // view of its birth step has it), unless that place is not between the
  // line's neighbours; then between them, which the default path rarely
  // needs.
  struct Case {
    const char* why;
    bool planned;
  };
  for (const Case& c : {Case{"planned", true}, Case{"off the plan", false}}) {
    SCOPED_TRACE(c.why);
    const std::vector<uint8_t> stretches = WalkedStretches(DefaultPath(), 4000);
    const LinePlan plan = PlanLines(stretches);
    Frame frame;
    Recorder recorder;
    StartRecorder(recorder, Seahorses(1), c.planned ? stretches : std::vector<uint8_t>{}, 4000);
    RecordInitialFrame(recorder, frame.buffer(), nullptr);
    int inserted = 0, displaced = 0, offIdeal = 0;
    auto check = [&](const double* offset, int line, int centre, double spacing, double place, const char* what) {
      ++inserted;
      const double wanted = (c.planned ? place : line - centre) * spacing;
      offIdeal += std::fabs(wanted - (line - centre) * spacing) > 1e-3 * spacing;
      if (wanted > offset[line - 1] && wanted < offset[line + 1]) {
        EXPECT_DOUBLE_EQ(offset[line], wanted) << what << " " << line << " at step " << recorder.step;
        return;
      }
      ++displaced;
      EXPECT_GT(offset[line], offset[line - 1]) << what << " " << line << " at step " << recorder.step;
      EXPECT_LT(offset[line], offset[line + 1]) << what << " " << line << " at step " << recorder.step;
    };
    for (uint32_t s = 1; s <= stretches.size(); ++s) {
      const uint8_t a = stretches[s - 1];
      RecordStep(recorder, frame.buffer(), a, nullptr);
      const uint32_t column = FirstInsertedLine(320, s), row = FirstInsertedLine(200, s);
      check(recorder.columnOffset, 159 - a, 160, recorder.spacing, plan.columnPlace[column], "column");
      check(recorder.columnOffset, 161 + a, 160, recorder.spacing, plan.columnPlace[column + 1], "column");
      if (a <= 97) {
        const double rowSpacing = recorder.spacing * kRowSpacing;
        check(recorder.rowOffset, 99 - a, 100, rowSpacing, plan.rowPlace[row], "row");
        check(recorder.rowOffset, 101 + a, 100, rowSpacing, plan.rowPlace[row + 1], "row");
      }
    }
    EXPECT_LT(displaced * 100, inserted) << displaced << " of " << inserted << " inserted lines displaced";
    // Placed for their lives, most lines sit off the ideal place of their
    // birth step.
    if (c.planned) {
      EXPECT_GT(offIdeal * 2, inserted);
    } else {
      EXPECT_EQ(offIdeal, 0);
    }
  }
}

TEST(RecorderIterations, LimitGrowsWithTheDepthUnlessFixed) {
  const ZoomView automatic = Seahorses();
  EXPECT_EQ(StepIterationLimit(automatic, 0), 1000);
  int previous = 0;
  for (uint32_t step : {0u, 1u, 110u, 111u, 500u, 2000u, 4000u}) {
    const int limit = StepIterationLimit(automatic, step);
    EXPECT_GE(limit, previous) << step;
    const double doublings = step * std::log2(kZoomPerStep);
    EXPECT_NEAR(limit, 1000 + 250 * doublings, 1.0) << step;
    previous = limit;
  }
  // A narrower first view starts deeper.
  ZoomView narrow = automatic;
  narrow.width = 3.0 / 1024;
  EXPECT_NEAR(StepIterationLimit(narrow, 0), 1000 + 250 * 10, 1.0);
  EXPECT_EQ(StepIterationLimit(Seahorses(77), 3000), 77);
}

// ---------------------------------------------------------------------------
// The escape-time kernel

TEST(RecorderKernel, PointValueMatchesThePlainLoop) {
  struct Case {
    const char* why;
    ZoomView view;
    double left, right, top, bottom;
  };
  const Case cases[] = {
      {"mandelbrot", Counted({-0.75, 0, 3, false, 0, 0, 0}), -2.2, 0.8, 1.3, -1.3},
      {"mandelbrot seahorses", Seahorses(), -0.7437, -0.7435, 0.1319, 0.1317},
      {"julia dendrite", Counted({0, 0, 3, true, 0.0, 1.0, 0}), -1.6, 1.6, 1.2, -1.2},
      {"julia spiral", Counted({0, 0, 3, true, -0.8, 0.156, 0}), -1.6, 1.6, 1.0, -1.0},
  };
  // Limits around the wrap of the value at 255 and short ones where few
  // points make it through.
  const int limits[] = {1, 2, 3, 16, 254, 255, 256, 257, 1000};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    for (int limit : limits) {
      std::set<uint8_t> seen;
      for (int i = 0; i <= 40; ++i)
        for (int j = 0; j <= 30; ++j) {
          const double re = c.left + (c.right - c.left) * i / 40;
          const double im = c.top + (c.bottom - c.top) * j / 30;
          const uint8_t want = ReferenceValue(c.view, re, im, limit);
          ASSERT_EQ(PointValue(c.view, re, im, limit), want) << re << " " << im << " limit " << limit;
          seen.insert(want);
        }
      if (limit == 1000) {
        EXPECT_GT(seen.size(), 8u);
      }
    }
  }
  // Points chosen by hand: inside, just outside, far away, on the axis.
  const ZoomView m = Counted({});
  struct Point {
    double re, im;
    int limit;
    uint8_t value;
  };
  // z runs 0, c, c^2 + c, ...: a c beyond 2 escapes at the second value.
  const Point points[] = {
      {0, 0, 1000, 0}, {-1, 0, 1000, 0},  {-2, 0, 1000, 0},      {0.25, 0, 1000, 0}, {3, 0, 1000, 2},
      {0, 3, 1000, 2}, {-2.1, 0, 100, 2}, {1e300, 1e300, 10, 2}, {1, 0, 1000, 4},    {0.5, 0, 1000, 6},
      {0, 0, 1, 0},    {2, 2, 1, 0},      {2, 2, 2, 2},          {1, 0, 3, 0},       {1, 0, 4, 4},
  };
  for (const Point& p : points) {
    EXPECT_EQ(ReferenceValue(m, p.re, p.im, p.limit), p.value) << p.re << " " << p.im;
    EXPECT_EQ(PointValue(m, p.re, p.im, p.limit), ReferenceValue(m, p.re, p.im, p.limit)) << p.re << " " << p.im;
  }
  // Just right of the cusp at 1/4 points take hundreds of iterations to
  // escape, so the value wraps there from 255 back to 1.
  std::set<uint8_t> nearCusp;
  for (int i = 0; i < 4000; ++i) {
    const double re = 0.25 + 5e-5 + 4.5e-4 * i / 4000;
    ASSERT_EQ(PointValue(m, re, 0.0, 1000), ReferenceValue(m, re, 0.0, 1000)) << re;
    nearCusp.insert(PointValue(m, re, 0.0, 1000));
  }
  EXPECT_TRUE(nearCusp.count(255) && nearCusp.count(1) && nearCusp.count(2));
}

TEST(RecorderKernel, PointValuesAgreeWithPointValueAndWriteOnlyTheirCount) {
  std::mt19937 generator(11);
  std::uniform_real_distribution<double> re(-2.1, 0.7), im(-1.2, 1.2);
  const ZoomView views[] = {ZoomView{}, ZoomView{0, 0, 3, true, -0.4, 0.6, 0}};
  for (const ZoomView& view : views) {
    for (int count : {0, 1, 7, 8, 9, 31, 33, 40, 41, 1000, kInitialFrameValues}) {
      SCOPED_TRACE((view.julia ? "julia, " : "mandelbrot, ") + std::to_string(count) + " points");
      std::vector<double> x(static_cast<size_t>(count)), y(static_cast<size_t>(count));
      for (int i = 0; i < count; ++i) x[i] = re(generator), y[i] = im(generator);
      // Guards after the last value catch a short group writing past it.
      std::vector<uint8_t> values(static_cast<size_t>(count) + 16, 0xA5);
      PointValues(view, x.data(), y.data(), count, 500, values.data());
      for (int i = 0; i < count; ++i) ASSERT_EQ(values[i], PointValue(view, x[i], y[i], 500)) << "point " << i;
      for (size_t i = static_cast<size_t>(count); i < values.size(); ++i) ASSERT_EQ(values[i], 0xA5) << "guard " << i;
    }
  }
}

// ---------------------------------------------------------------------------
// Precision

TEST(RecorderPrecision, NeighbouringCoordinatesStayApartUpToTheLimit) {
  struct Case {
    const char* why;
    ZoomView view;
  };
  const Case cases[] = {
      {"seahorses from width 3", Seahorses(1)},
      {"seahorses from width 1e-10", ZoomView{-0.743643887037151, 0.131825904205330, 1e-10, false, 0, 0, 1}},
      {"feigenbaum point", ZoomView{-1.401155189092051, 0.0, 1e-3, false, 0, 0, 1}},
      {"near the origin", ZoomView{1e-3, 1e-3, 0.01, false, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const uint32_t limit = PrecisionStepLimit(c.view);
    ASSERT_GT(limit, 100u);
    // One value of everything: the frame stays uniform and asks nothing, so
    // this is the grid alone.
    Frame frame;
    Recorder recorder;
    StartRecorder(recorder, c.view, WalkedStretches(DefaultPath(), limit), limit);
    RecordInitialFrame(recorder, frame.buffer(), nullptr);
    PathWalk walk{&DefaultPath()};
    for (uint32_t s = 0; s < limit; ++s) RecordStep(recorder, frame.buffer(), NextWalkedStretch(walk), nullptr);
    double re[kFrameWidth], im[kFrameHeight];
    for (int x = 0; x < kFrameWidth; ++x) re[x] = c.view.centreRe + recorder.columnOffset[x];
    for (int y = 0; y < kFrameHeight; ++y) im[y] = -(c.view.centreIm - recorder.rowOffset[y]);
    EXPECT_EQ(FirstFold(re, 320), -1) << "columns share a coordinate at step " << limit;
    EXPECT_EQ(FirstFold(im, 200), -1) << "rows share a coordinate at step " << limit;
  }
  // Deeper first views leave fewer steps, down to none.
  ZoomView view = Seahorses();
  uint32_t previous = PrecisionStepLimit(view);
  EXPECT_GT(previous, 4000u);
  for (double width : {1e-3, 1e-6, 1e-10, 1e-12}) {
    view.width = width;
    const uint32_t limit = PrecisionStepLimit(view);
    EXPECT_LT(limit, previous) << width;
    previous = limit;
  }
  view.width = 1e-14;
  EXPECT_EQ(PrecisionStepLimit(view), 0u);
}

// The first iterate of the escape-time loop at each inner pixel of the
// recorder's grid, rounded as the loop rounds it.
std::vector<std::pair<double, double>> FirstIterates(const Recorder& recorder) {
  const ZoomView& view = recorder.view;
  std::vector<std::pair<double, double>> iterates(kFrameBytes);
  ForEachInnerPixel([&](int16_t x, int16_t y) {
    const double zr = view.centreRe + recorder.columnOffset[x], zi = view.centreIm - recorder.rowOffset[y];
    iterates[x + 320 * y] =
        view.julia ? std::pair{zr * zr - zi * zi + view.juliaRe, 2.0 * zr * zi + view.juliaIm} : std::pair{zr, zi};
  });
  return iterates;
}

// The grid after the given steps of the default path (its values aside).
void WalkGrid(Recorder& recorder, const ZoomView& view, uint32_t steps) {
  ZoomView flat = view;
  flat.maxIterations = 1;
  const std::vector<uint8_t> stretches = WalkedStretches(DefaultPath(), steps);
  Frame frame;
  StartRecorder(recorder, flat, stretches, steps);
  RecordInitialFrame(recorder, frame.buffer(), nullptr);
  for (uint8_t a : stretches) RecordStep(recorder, frame.buffer(), a, nullptr);
}

TEST(RecorderPrecision, JuliaViewsStopBeforeNeighbouringLinesRoundTogether) {
  // z*z + c rounds at the scale of |c| while it moves from pixel to pixel by
  // only 2|z| times the spacing: near the origin neighbouring pixels would
  // share their first iterate long before their coordinates run out.
  const ZoomView nearOrigin{-0.014755874183166507, 0.058662130055566405, 3.0, true, -0.8, 0.156, 0};
  const uint32_t limit = PrecisionStepLimit(nearOrigin);
  ASSERT_GT(limit, 3000u);
  Recorder recorder;
  WalkGrid(recorder, nearOrigin, limit);
  auto neighboursEqual = [](const std::vector<std::pair<double, double>>& z) {
    size_t equal = 0;
    for (int y = 1; y <= 198; ++y)
      for (int x = 1; x <= 318; ++x) {
        if (x < 318) equal += z[x + 320 * y] == z[x + 1 + 320 * y];
        if (y < 198) equal += z[x + 320 * y] == z[x + 320 * (y + 1)];
      }
    return equal;
  };
  // At the stop every pixel still starts its own orbit.
  EXPECT_EQ(neighboursEqual(FirstIterates(recorder)), 0u);
  // Where the stop used to be, most neighbours start the same orbit.
  Recorder deeper;
  WalkGrid(deeper, nearOrigin, 5092);
  EXPECT_GT(neighboursEqual(FirstIterates(deeper)), 10000u);

  // At the origin itself neighbouring pixels are alike by symmetry, but no
  // two neighbouring columns or rows are alike all along.
  const ZoomView origin{0.0, 0.0, 3.0, true, -0.8, 0.156, 0};
  Recorder atOrigin;
  WalkGrid(atOrigin, origin, PrecisionStepLimit(origin));
  const std::vector<std::pair<double, double>> z = FirstIterates(atOrigin);
  for (int x = 1; x < 318; ++x) {
    bool differ = false;
    for (int y = 1; y <= 198; ++y) differ = differ || z[x + 320 * y] != z[x + 1 + 320 * y];
    EXPECT_TRUE(differ) << "columns " << x << " and " << x + 1;
  }
  for (int y = 1; y < 198; ++y) {
    bool differ = false;
    for (int x = 1; x <= 318; ++x) differ = differ || z[x + 320 * y] != z[x + 320 * (y + 1)];
    EXPECT_TRUE(differ) << "rows " << y << " and " << y + 1;
  }
}

// ---------------------------------------------------------------------------
// A whole recording, in process

TEST(RecordZoom, WritesWhatTheRecorderMakesAndSummarisesIt) {
  const CoreLimit quiet(1);
  TempDir dir;
  RecorderOptions options;
  options.view = Seahorses(200);
  options.steps = 120;
  options.pathFile = dir.File("dijuit.dat");
  options.output = dir.File("rec.fra");
  options.lastFrame = dir.File("last.png");
  options.check = true;
  options.checkedPathSteps = 70000;  // past the first wrap
  const RecordedZoom done = RecordZoom(options);
  ASSERT_EQ(done.exitCode, 0) << done.error;
  EXPECT_GE(done.steps, 120u);
  EXPECT_EQ(ReadBytes(options.pathFile), DefaultPath());
  const std::vector<uint8_t> recording = ReadBytes(options.output);
  EXPECT_EQ(recording.size(), done.bytes);
  EXPECT_EQ(recording, RecordInProcess(options.view, DefaultPath(), done.steps));
  EXPECT_EQ(PngIndices(options.lastFrame).size(), static_cast<size_t>(kFrameBytes));
  EXPECT_LT(done.tracking.largest, 2.0);
  const std::string summary = RecordingSummary(options, done);
  EXPECT_EQ(
      summary.rfind("zoomrec: " + std::to_string(done.steps) + " steps, " + std::to_string(done.bytes) + " bytes", 0),
      0u)
      << summary;
  EXPECT_NE(summary.find("tracking error: largest "), std::string::npos) << summary;
  EXPECT_NE(summary.find("over 70000 steps of the path"), std::string::npos) << summary;
  EXPECT_LE(done.pathTracking.afterWraps.largest, 1.5);
  EXPECT_GT(done.pathTracking.afterWraps.count, 0u);
}

// ---------------------------------------------------------------------------
// zoomrec and zoomplay, end to end

TEST(ZoomrecRoundTrip, PlaybackEndsOnTheRecordersLastFrame) {
  struct Case {
    const char* why;
    std::optional<std::vector<uint8_t>> pathFile;  // none: zoomrec writes the default
    std::vector<std::string> options;
    bool endsEarly = false;  // the picture runs out of detail before --steps
  };
  const Case cases[] = {
      {"default path", std::nullopt, {"--steps", "300"}},
      {"bit-reversed path", BitReversedPath(), {"--steps", "250", "--maxiter", "400"}},
      {"constant 99: columns only", std::vector<uint8_t>(40, 99), {"--steps", "150", "--maxiter", "400"}},
      {"bytes above 157", std::vector<uint8_t>{200, 158, 255, 3}, {"--steps", "150", "--maxiter", "400"}},
      {"short path with 98", std::vector<uint8_t>{0, 98, 157, 40, 98, 97}, {"--steps", "200", "--maxiter", "400"}},
      {"empty path file", std::vector<uint8_t>{}, {"--steps", "120", "--maxiter", "400"}},
      {"last steps ask for nothing", std::nullopt, {"--steps", "700", "--maxiter", "20"}, true},
      {"julia set",
       std::nullopt,
       {"--steps", "200", "--maxiter", "400", "--julia", "-0.8", "0.156", "--center", "0", "0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    if (c.pathFile) dir.Write("dijuit.dat", *c.pathFile);
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"--last-frame", "rec.png", "zoom0001.fra"});
    const ProgramResult rec = RunZoomrec(arguments, dir.path);
    ASSERT_EQ(rec.exitCode, 0) << rec.err;
    if (!c.endsEarly) {
      EXPECT_EQ(rec.err, "");
    }
    EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"dijuit.dat", "rec.png", "zoom0001.fra"}));
    const std::vector<uint8_t> path = ReadBytes(dir.File("dijuit.dat"));
    EXPECT_EQ(path, c.pathFile ? *c.pathFile : DefaultPath());
    const std::vector<uint8_t> recording = ReadBytes(dir.File("zoom0001.fra"));
    EXPECT_GT(recording.size(), static_cast<size_t>(kInitialFrameValues));
    EXPECT_NE(rec.out.find(std::string(" ") += std::to_string(recording.size()) + " bytes"), std::string::npos)
        << rec.out;
    unsigned steps = 0;
    ASSERT_EQ(std::sscanf(rec.out.c_str(), "zoomrec: %u steps", &steps), 1) << rec.out;
    const unsigned asked = static_cast<unsigned>(std::stoul(c.options[1]));
    if (c.endsEarly) {
      EXPECT_LT(steps, asked) << rec.out;
      // Where and why, in one line.
      EXPECT_EQ(rec.err.rfind(
                    "zoomrec: the recording ends at step " + std::to_string(steps) + " of " + std::to_string(asked), 0),
                0u)
          << rec.err;
      EXPECT_EQ(std::count(rec.err.begin(), rec.err.end(), '\n'), 1) << rec.err;
    } else {
      EXPECT_GE(steps, asked) << rec.out;
    }

    const ProgramResult play =
        RunZoomplay({"--headless", "--seed", "1", "--last-frame", "play.png", "zoom0001.fra"}, dir.path);
    ASSERT_EQ(play.exitCode, 0) << play.err;
    const std::vector<uint8_t> recorded = PngIndices(dir.File("rec.png"));
    const std::vector<uint8_t> played = PngIndices(dir.File("play.png"));
    ASSERT_EQ(recorded.size(), static_cast<size_t>(kFrameBytes));
    ASSERT_EQ(played.size(), static_cast<size_t>(kFrameBytes));
    // Not a blank frame: a picture that ran out of detail still has two.
    EXPECT_GT(DistinctValues(recorded), c.endsEarly ? 1u : 10u);
    EXPECT_TRUE(recorded == played) << "the played frame differs from the recorder's";
  }
}

TEST(ZoomrecPathFile, ExistingFileIsFollowedAsItIsAndKept) {
  const std::vector<uint8_t> mine = {5, 150, 40, 98, 200, 77, 0};
  struct Case {
    const char* why;
    std::vector<std::string> options;
    std::string pathName;
  };
  const Case cases[] = {
      {"the default name", {}, "dijuit.dat"},
      {"named with --path", {"--path", "mine.dat"}, "mine.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    dir.Write(c.pathName, mine);
    struct stat before {};
    ASSERT_EQ(stat(dir.File(c.pathName).c_str(), &before), 0);
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"--colours", "count", "--steps", "150", "--maxiter", "300", "rec.fra"});
    const ProgramResult r = RunZoomrec(arguments, dir.path);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    struct stat after {};
    ASSERT_EQ(stat(dir.File(c.pathName).c_str(), &after), 0);
    EXPECT_EQ(ReadBytes(dir.File(c.pathName)), mine);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the path file was replaced";
    EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{c.pathName, "rec.fra"}));

    // What was recorded is what the recorder makes with that path, as far
    // as the recording goes.
    const std::vector<uint8_t> recording = ReadBytes(dir.File("rec.fra"));
    const std::vector<uint8_t> expected = RecordInProcess(Seahorses(300), mine, 150);
    ASSERT_GE(recording.size(), expected.size());
    const std::vector<uint8_t> further = RecordInProcess(Seahorses(300), mine, 400);
    ASSERT_LE(recording.size(), further.size());
    EXPECT_TRUE(std::equal(recording.begin(), recording.end(), further.begin()));
  }
}

TEST(ZoomrecPathFile, MissingFileGetsTheDefaultPathUnderItsName) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("sub"));
  const ProgramResult r =
      RunZoomrec({"--path", "sub/track.dat", "--steps", "20", "--maxiter", "100", "rec.fra"}, dir.path);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadBytes(dir.File("sub/track.dat")), DefaultPath());
  EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"rec.fra", "sub"}));
  const std::vector<uint8_t> recording = ReadBytes(dir.File("rec.fra"));
  ZoomView smooth = Seahorses(100);
  smooth.colouring = {};  // zoomrec's default colouring
  const std::vector<uint8_t> expected = RecordInProcess(smooth, DefaultPath(), 400);
  ASSERT_LE(recording.size(), expected.size());
  EXPECT_TRUE(std::equal(recording.begin(), recording.end(), expected.begin()));
}

TEST(ZoomrecCheck, ReportsTrackingWithinItsBound) {
  TempDir dir;
  const ProgramResult r = RunZoomrec({"--check", "--steps", "400", "--maxiter", "300", "rec.fra"}, dir.path);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const size_t at = r.out.find("tracking error: largest ");
  ASSERT_NE(at, std::string::npos) << r.out;
  double largest = -1, mean = -1, differ = -1;
  ASSERT_EQ(std::sscanf(r.out.c_str() + at, "tracking error: largest %lf px, mean %lf px", &largest, &mean), 2)
      << r.out;
  EXPECT_GE(largest, 0);
  EXPECT_LT(largest, 2.0);
  EXPECT_GE(mean, 0);
  EXPECT_LE(mean, 0.5);
  const size_t pathAt = r.out.find("path tracking: largest ");
  ASSERT_NE(pathAt, std::string::npos) << r.out;
  double pathLargest = -1, pathMean = -1, firstLargest = -1, firstMean = -1, wrapLargest = -1, wrapMean = -1;
  unsigned pathSteps = 0;
  ASSERT_EQ(std::sscanf(r.out.c_str() + pathAt,
                        "path tracking: largest %lf px, mean %lf px over %u steps of the path; first 1000 steps: "
                        "largest %lf px, mean %lf px; 1000 steps from each wrap: largest %lf px, mean %lf px",
                        &pathLargest, &pathMean, &pathSteps, &firstLargest, &firstMean, &wrapLargest, &wrapMean),
            7)
      << r.out;
  EXPECT_EQ(pathSteps, 400000u);
  for (double largestOf : {pathLargest, firstLargest, wrapLargest}) EXPECT_LE(largestOf, 1.5) << r.out;
  for (double meanOf : {pathMean, firstMean, wrapMean}) EXPECT_LE(meanOf, 0.35) << r.out;
  const size_t frameAt = r.out.find("final frame: ");
  ASSERT_NE(frameAt, std::string::npos) << r.out;
  ASSERT_EQ(std::sscanf(r.out.c_str() + frameAt, "final frame: %lf%%", &differ), 1) << r.out;
  EXPECT_GE(differ, 0);
  EXPECT_LT(differ, 100);
  const size_t worstAt = r.out.find("worst frame: ");
  ASSERT_NE(worstAt, std::string::npos) << r.out;
  double agree = -1, falseBlack = -1;
  unsigned step = 0;
  ASSERT_EQ(std::sscanf(r.out.c_str() + worstAt,
                        "worst frame: %lf%% of pixels agree with a full render at their grid coordinates (step %u), "
                        "%lf%%",
                        &agree, &step, &falseBlack),
            3)
      << r.out;
  EXPECT_GE(agree, 99.0);
  EXPECT_LE(step, 400u);
  EXPECT_LT(falseBlack, 0.5);
}

TEST(ZoomrecPrecision, StopsAtTheLimitAndSaysWhy) {
  // The tip of the antenna shows detail at any depth with few iterations.
  const ZoomView view{-2.0, 0.0, 1e-10, false, 0, 0, 100};
  const uint32_t limit = RecordedStepLimit(view);
  ASSERT_GT(limit, 0u);
  ASSERT_LE(limit, PrecisionStepLimit(view));
  TempDir dir;
  const ProgramResult r = RunZoomrec(
      {"--center", "-2", "0", "--width", "1e-10", "--maxiter", "100", "--steps", "60000", "deep.fra"}, dir.path);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.rfind("zoomrec: ", 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_NE(r.err.find(std::to_string(limit) + " steps"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("60000"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("precision"), std::string::npos) << r.err;
  // The picture has detail to the end, so the recording lasts every step.
  EXPECT_EQ(r.out.rfind(std::string("zoomrec: ") += std::to_string(limit) + " steps,", 0), 0u) << r.out;
  EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"deep.fra", "dijuit.dat"}));
}

TEST(ZoomrecPrecision, RefusesAViewTooNarrowToRecord) {
  for (const char* width : {"1e-14", "1e-300"}) {
    SCOPED_TRACE(width);
    TempDir dir;
    const ProgramResult r = RunZoomrec({"--width", width, "rec.fra"}, dir.path);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_EQ(r.exitCode, 64);
    EXPECT_EQ(r.err.rfind("zoomrec: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("narrow"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("precision"), std::string::npos) << r.err;
    // Refused before anything is written.
    EXPECT_TRUE(FilesIn(dir).empty());
  }
}

// ---------------------------------------------------------------------------
// Failures

TEST(ZoomrecErrors, BadOptionsExit64AndWriteNothing) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--bogus", "rec.fra"},
      {"a.fra", "b.fra"},
      {"--steps", "0", "rec.fra"},
      {"--steps", "ten", "rec.fra"},
      {"--steps", "-5", "rec.fra"},
      {"--steps", std::to_string(kMostSteps + 1), "rec.fra"},
      {"--width", "0", "rec.fra"},
      {"--width", "-1", "rec.fra"},
      {"--width", "nan", "rec.fra"},
      {"--width", "inf", "rec.fra"},
      {"--center", "0.1", "rec.fra"},
      {"--center", "nan", "0", "rec.fra"},
      {"--center", "x", "0", "rec.fra"},
      {"--julia", "0.3", "rec.fra"},
      {"--julia", "0.3", "inf", "rec.fra"},
      {"--maxiter", "0", "rec.fra"},
      {"--maxiter", "many", "rec.fra"},
      {"--path", "rec.fra"},
  };
  for (const auto& arguments : cases) {
    std::string line;
    for (const auto& a : arguments) line += a + " ";
    SCOPED_TRACE("zoomrec " + line);
    TempDir dir;
    const ProgramResult r = RunZoomrec(arguments, dir.path);
    EXPECT_EQ(r.exitCode, 64) << r.err;
    EXPECT_EQ(r.err.rfind("zoomrec: ", 0), 0u) << r.err;
    EXPECT_TRUE(FilesIn(dir).empty());
  }
}

TEST(ZoomrecErrors, UnwritableOutputExit73AndLeaveNothingUnderItsName) {
  struct Case {
    const char* why;
    std::string output;  // relative to the directory unless absolute
    bool needsNonRoot;
  };
  const Case cases[] = {
      {"missing folder", "missing/rec.fra", false}, {"folder is a file", "plain/rec.fra", false},
      {"output is a folder", "folder", false},      {"a folder nobody may create in", "/proc/rec.fra", false},
      {"read-only folder", "locked/rec.fra", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    if (c.needsNonRoot && geteuid() == 0) continue;  // permissions do not bind root
    TempDir dir;
    dir.Write("plain", {1, 2, 3});
    std::filesystem::create_directory(dir.File("folder"));
    std::filesystem::create_directory(dir.File("locked"));
    chmod(dir.File("locked").c_str(), 0555);
    dir.Write("dijuit.dat", BitReversedPath());
    const ProgramResult r = RunZoomrec({"--steps", "5", "--maxiter", "50", c.output}, dir.path);
    EXPECT_EQ(r.exitCode, 73) << r.err;
    EXPECT_EQ(r.err.rfind("zoomrec: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.output), std::string::npos) << r.err;
    const std::string name = c.output[0] == '/' ? c.output : dir.File(c.output);
    EXPECT_FALSE(std::filesystem::is_regular_file(name));
    for (const std::string& left : FilesIn(dir)) EXPECT_FALSE(left.ends_with(".part")) << left;
    EXPECT_EQ(ReadBytes(dir.File("dijuit.dat")), BitReversedPath());
  }
  // A path file that cannot be written stops the run before the recording.
  TempDir dir;
  const ProgramResult r = RunZoomrec({"--path", "missing/track.dat", "--steps", "5", "rec.fra"}, dir.path);
  EXPECT_EQ(r.exitCode, 73) << r.err;
  EXPECT_NE(r.err.find("missing/track.dat"), std::string::npos) << r.err;
  EXPECT_TRUE(FilesIn(dir).empty());
}

TEST(ZoomrecErrors, FullDiskExit74AndLeaveNothingUnderTheName) {
  // A name that is a link to /dev/full is written in place, and the writes
  // themselves fail, as on a full disk; the link stays a link. (The same
  // failures through a temporary file: tests/output_test.cpp.)
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  struct Case {
    const char* why;
    const char* link;
    std::vector<std::string> arguments;
    const char* lost;  // the file that must not appear
  };
  const Case cases[] = {
      {"the recording", "rec.fra", {"--steps", "30", "--maxiter", "100", "rec.fra"}, "rec.fra"},
      {"the last frame", "f.png", {"--steps", "30", "--maxiter", "100", "--last-frame", "f.png", "rec.fra"}, "f.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    dir.Write("dijuit.dat", BitReversedPath());
    std::filesystem::create_symlink("/dev/full", dir.File(c.link));
    const ProgramResult r = RunZoomrec(c.arguments, dir.path);
    EXPECT_EQ(r.exitCode, 74) << r.err;
    EXPECT_EQ(r.err.rfind("zoomrec: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(std::strerror(ENOSPC)), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File(c.link)));
    EXPECT_FALSE(std::filesystem::is_regular_file(std::filesystem::symlink_status(dir.File(c.lost))));
    for (const std::string& left : FilesIn(dir)) EXPECT_FALSE(left.ends_with(".part")) << left;
  }
}

TEST(ZoomrecMessages, SayWhatWentWrongAndWhatToTry) {
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    std::vector<std::string> said;   // on standard error, in its one line (standard output for --version)
    std::vector<std::string> files;  // what the folder holds afterwards
  };
  const Case cases[] = {
      {{"--width", "0", "x.fra"}, 64, {"--width must be a positive number"}, {}},
      {{"--width", "1e300", "x.fra"}, 64, {"--width 1e+300 is too wide"}, {}},
      {{"--center", "1e308", "0", "x.fra"}, 64, {"--center 1e+308 0 lies outside the plane"}, {}},
      {{"--julia", "0.3", "-50", "x.fra"}, 64, {"--julia 0.3 -50 lies outside the plane"}, {}},
      {{"--width", "1e-14", "x.fra"}, 64, {"too narrow", "try a --width of at least"}, {}},
      {{"--center", "5", "5", "x.fra"}, 64, {"the first view is uniform", "boundary of the set"}, {}},
      {{"--steps", "5", "."}, 73, {"cannot create '.': it is a folder", "zoom0001.fra"}, {}},
      {{"--steps", "5", "rec.dat"}, 64, {"'rec.dat' does not end in .fra"}, {}},
      {{"--steps", "5", "--maxiter", "50", "rec"}, 0, {}, {"dijuit.dat", "rec.fra"}},
      {{"--steps", "5", "--maxiter", "50", "REC.FRA"}, 0, {}, {"REC.FRA", "dijuit.dat"}},
      {{"--steps", "ten", "x.fra"}, 64, {"--steps: a whole number of steps, not 'ten'"}, {}},
      {{"--steps", "0", "x.fra"}, 64, {"--steps: at least 1"}, {}},
      {{"--version"}, 0, {"zoomrec "}, {}},
      // The picture of this Julia set turns uniform long before the
      // precision runs out.
      {{"--julia", "-0.8", "0.156", "--maxiter", "300", "j.fra"},
       0,
       {"the recording ends at step ", " of ", "uniform", "boundary of the set"},
       {"dijuit.dat", "j.fra"}},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& a : c.arguments) line += a + " ";
    SCOPED_TRACE("zoomrec " + line);
    TempDir dir;
    const ProgramResult r = RunZoomrec(c.arguments, dir.path);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    const bool version = c.arguments.front() == "--version";
    const std::string& said = version ? r.out : r.err;
    if (c.said.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(said.rfind("zoomrec", 0), 0u) << said;
      // One line, and for a bad option where to find the options.
      EXPECT_EQ(said.find('\n'), said.size() - 1 -
                                     (said.find("\nRun 'zoomrec --help'") != std::string::npos
                                          ? std::string("Run 'zoomrec --help' for the options.\n").size()
                                          : 0))
          << said;
      EXPECT_LT(said.size(), 300u) << said;
    }
    for (const std::string& words : c.said) EXPECT_NE(said.find(words), std::string::npos) << said;
    EXPECT_EQ(FilesIn(dir), c.files);
    if (c.exitCode == 0 && !version) {
      // The summary names the file written and agrees with the message.
      const std::string written = c.files.front() == "dijuit.dat" ? c.files.back() : c.files.front();
      EXPECT_NE(r.out.find(" in " + written + "\n"), std::string::npos) << r.out;
      unsigned steps = 0;
      ASSERT_EQ(std::sscanf(r.out.c_str(), "zoomrec: %u steps", &steps), 1) << r.out;
      if (!c.said.empty()) {
        EXPECT_NE(r.err.find("ends at step " + std::to_string(steps) + " of"), std::string::npos) << r.err;
      }
    }
  }
}

// What it had recorded is kept aside, for --resume, never under the name.
TEST(ZoomrecErrors, AnEndingSignalLeavesNoPartOfTheRecordingUnderItsName) {
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE("signal " + std::to_string(signalNumber));
    TempDir dir;
    dir.Write("dijuit.dat", DefaultPath());
    // Long enough to be caught in the middle: a high limit at every value.
    std::vector<char*> argv = ArgumentVector(ZOOMREC_BINARY, {"--maxiter", "200000", "--steps", "4000", "rec.fra"});
    const pid_t child = fork();
    if (child == 0) {
      if (chdir(dir.path.c_str()) != 0) _exit(126);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      alarm(kHangSeconds);  // a recorder that never ends must not hold up the suite
      execv(ZOOMREC_BINARY, argv.data());
      _exit(127);
    }
    ASSERT_GT(child, 0);
    // The recording's temporary, rec.fra.XXXXXX.part, made once the first
    // frame is computed; seen twice, so that it is not the one the check
    // of the name makes and removes at once.
    auto part = [&] {
      for (const std::string& name : FilesIn(dir))
        if (name.ends_with(".part")) return name;
      return std::string();
    };
    // On a slow machine the check's temporary can be seen twice too: the
    // recording's is the one that holds values.
    bool begun = false;
    std::string last;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kHangSeconds);
    while (!begun && std::chrono::steady_clock::now() < deadline) {
      const std::string now = part();
      begun = !now.empty() && now == last && !ReadBytes(dir.File(now)).empty();
      last = now;
      usleep(1000);
    }
    ASSERT_TRUE(begun);
    kill(child, signalNumber);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 128 + signalNumber);
    EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"dijuit.dat", "rec.fra.part", "rec.fra.resume"}));
  }
}

TEST(ZoomrecOptions, HelpNamesTheRealDefaults) {
  TempDir dir;
  const ProgramResult r = RunZoomrec({"--help"}, dir.path);
  EXPECT_EQ(r.exitCode, 0);
  for (const char* option :
       {"--center", "--width", "--julia", "--maxiter", "--steps", "--path", "--last-frame", "--check"})
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
  // The iteration limit's default as the help states it, and as it is.
  const size_t at = r.out.find("--maxiter");
  ASSERT_NE(at, std::string::npos);
  const std::string entry = r.out.substr(at, r.out.find("--steps", at) - at);
  const size_t stated = entry.find("default: ");
  ASSERT_NE(stated, std::string::npos) << entry;
  EXPECT_EQ(std::atoi(entry.c_str() + stated + 9), StepIterationLimit(Seahorses(), 0)) << entry;
  // The exit codes, each with its meaning, wherever the help's lines break.
  std::string flat = r.out;
  std::replace(flat.begin(), flat.end(), '\n', ' ');
  const size_t codes = flat.find("Exit codes:");
  ASSERT_NE(codes, std::string::npos) << r.out;
  for (const char* code :
       {"0 the recording is written", "64 a bad option", "73 a file cannot be created", "74 a file cannot be written"})
    EXPECT_NE(flat.find(code, codes), std::string::npos) << code;
  EXPECT_TRUE(FilesIn(dir).empty());
}
