#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "datafiles/datafiles.h"
#include "export/export.h"
#include "frame/frame.h"
#include "platform/runtime.h"
#include "recorder/recorder.h"
#include "testdir.h"

// Work that has to end, and says when it is long: what zoomrec reads as a
// path file, exports of recordings whose picture can take no more values,
// and the line zoomrec writes before long work.

namespace {

namespace fs = std::filesystem;

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// ---------------------------------------------------------------------------
// zoomrec --path

// What is no regular file is refused at once by both programs, as zoomplay
// refuses it: never read without end (a device), never waited for (a FIFO
// without a writer).
TEST(PathFileBounds, ThatIsNoRegularFileIsRefusedAtOnce) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    const char* reason;
  };
  const Case cases[] = {
      {"a device", [](const std::string& f) { fs::create_symlink("/dev/zero", f); }, "Not a regular file"},
      {"a FIFO", [](const std::string& f) { ASSERT_EQ(mkfifo(f.c_str(), 0644), 0); }, "Not a regular file"},
      {"a folder", [](const std::string& f) { fs::create_directory(f); }, "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    c.make(dir.File("path.dat"));
    const ProgramResult rec = RunZoomrec({"--path", "path.dat", "--steps", "5", "zoom0001.fra"}, dir.path);
    EXPECT_EQ(rec.exitCode, kExitCannotCreate) << rec.err;
    EXPECT_EQ(rec.err, std::string("zoomrec: cannot read path file 'path.dat': ") + c.reason + "\n");
    EXPECT_FALSE(fs::exists(dir.File("zoom0001.fra")));

    dir.Write("zoom0001.fra", std::vector<uint8_t>(kInitialFrameValues + 10, 3));
    const ProgramResult play = RunZoomplay({"--headless", "--path", "path.dat", "zoom0001.fra"}, dir.path);
    EXPECT_EQ(play.exitCode, kErrorAccessDenied) << play.err;
    EXPECT_NE(play.err.find(c.reason), std::string::npos) << play.err;
  }
}

// A regular file of any size is read only as far as playback reads it: the
// first size mod 65,536 bytes (all 65,536 when that is 0), and a longer file
// says so. The recording is the one that those bytes alone give.
TEST(PathFileBounds, OnlyTheBytesPlaybackReadsAreFollowed) {
  struct Case {
    size_t size;
    size_t played;
  };
  const Case cases[] = {{65536, 65536}, {65536 + 4464, 4464}, {3 * 65536, 65536}};
  const std::vector<uint8_t> path = TrackingPath(65536);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(PathBytesPlayed(c.size), c.played);
    TempDir dir;
    std::vector<uint8_t> whole(c.size, 157);
    std::copy(path.begin(), path.begin() + static_cast<long>(c.played), whole.begin());
    dir.Write("whole.dat", whole);
    dir.Write("played.dat", std::vector<uint8_t>(path.begin(), path.begin() + static_cast<long>(c.played)));
    const ProgramResult a = RunZoomrec({"--path", "whole.dat", "--steps", "300", "a.fra"}, dir.path);
    const ProgramResult b = RunZoomrec({"--path", "played.dat", "--steps", "300", "b.fra"}, dir.path);
    ASSERT_EQ(a.exitCode, 0) << a.err;
    ASSERT_EQ(b.exitCode, 0) << b.err;
    EXPECT_TRUE(ReadBytes(dir.File("a.fra")) == ReadBytes(dir.File("b.fra")));
    const bool cut = c.played < c.size;
    EXPECT_EQ(a.err.find("zoomplay plays only its first " + std::to_string(c.played)) != std::string::npos, cut)
        << a.err;
  }
  EXPECT_EQ(PathBytesPlayed(0), 0u);
  EXPECT_EQ(PathBytesPlayed(65535), 65535u);
}

// ---------------------------------------------------------------------------
// Exports of recordings whose picture can take no more values

// A recording's initial frame from the value of each inner pixel.
std::vector<uint8_t> InitialFrame(const std::function<uint8_t(int, int)>& pixel) {
  std::vector<uint8_t> values;
  ForEachInnerPixel([&](int16_t x, int16_t y) { values.push_back(pixel(x, y)); });
  return values;
}

// The steps of a showing as the player plays it: the walk of the path and
// the refill asking for the recording's values, until they are used up or
// `most` steps have passed.
uint32_t ShowingSteps(const std::vector<uint8_t>& recording, const std::vector<uint8_t>& path, uint32_t most) {
  const OwnedFrame owned;
  size_t next = 0;
  auto value = [&](int16_t, int16_t) { return next < recording.size() ? recording[next++] : (++next, kEndOfFileByte); };
  FillInitialFrameFrom(owned.frame, value);
  PathWalk walk;
  walk.bytes = &path;
  for (uint32_t step = 1; step <= most; ++step) {
    const uint8_t a = NextWalkedStretch(walk);
    StretchFrame(owned.frame, a);
    RefillInsertedLinesFrom(owned.frame, a, value);
    if (next >= recording.size()) return step;
  }
  return 0;
}

size_t Y4mFrames(const std::string& file) {
  const std::vector<uint8_t> bytes = ReadBytes(file);
  return Count(std::string(bytes.begin(), bytes.end()), "FRAME\n");
}

struct EndlessCase {
  const char* what;
  std::vector<uint8_t> recording;
  std::vector<uint8_t> path;
  const char* why;  // the reason the export gives, empty when it ends by its values
  uint32_t steps;   // the steps it lasts
};

std::vector<EndlessCase> EndlessCases() {
  std::vector<EndlessCase> cases;
  // The recording of zeros one value longer than its initial frame: the
  // picture is black, border and all, from the start.
  std::vector<uint8_t> zeros(kInitialFrameValues + 1, 0);
  cases.push_back({"one colour", zeros, TrackingPath(1000), "the picture is one colour", 1});
  // Stretches of 157 move only the outermost columns: with three columns of
  // black on either side the tests always pass and the picture inside
  // stays as it is, detail and all.
  std::vector<uint8_t> detail = InitialFrame(
      [](int x, int y) { return x <= 3 || x >= 316 ? 0 : static_cast<uint8_t>(1 + (7 * x + 3 * y) % 250); });
  detail.push_back(9);
  cases.push_back({"detail that no test reaches", detail, std::vector<uint8_t>(10, 157),
                   "the picture repeats with every pass", 20});
  // A path of 157 and 0: the steps of 0 move a block of colour one column a
  // pass towards the columns that the steps of 157 test; no value is taken
  // for many whole passes, then one is.
  std::vector<uint8_t> block =
      InitialFrame([](int x, int y) { return static_cast<uint8_t>(48 <= x && x <= 52 && 90 <= y && y <= 97 ? 7 : 0); });
  block.push_back(9);
  const std::vector<uint8_t> late = {157, 0};
  cases.push_back({"values asked again after many passes", block, late, "", ShowingSteps(block, late, 100000)});
  return cases;
}

// Such an export ends where no later step could take a value, complete up
// to there, with a line that says why; a picture that takes a value again
// after many passes without one plays on to it.
TEST(EndlessExport, EndsWhereNoStepCanTakeAValue) {
  for (const EndlessCase& c : EndlessCases()) {
    SCOPED_TRACE(c.what);
    ASSERT_GT(c.steps, 0u);
    TempDir dir;
    dir.Write("dijuit.dat", c.path);
    dir.Write("zoom1.fra", c.recording);
    const ProgramResult y4m = RunZoomplay({"--export", "zoom.y4m", "zoom1.fra"}, dir.path, kHangSeconds);
    ASSERT_EQ(y4m.exitCode, 0) << y4m.err;
    EXPECT_EQ(Y4mFrames(dir.File("zoom.y4m")), c.steps);
    const std::string ending = "the export ends at step " + std::to_string(c.steps) + ", complete up to there: ";
    if (*c.why) {
      EXPECT_NE(y4m.err.find(ending + c.why), std::string::npos) << y4m.err;
      EXPECT_NE(y4m.err.find("the recording's 1 value left"), std::string::npos) << y4m.err;
    } else {
      EXPECT_GT(c.steps, 40u) << "many passes without a value";
      EXPECT_EQ(y4m.err.find("the export ends"), std::string::npos) << y4m.err;
    }
    EXPECT_EQ(y4m.out, "zoom1.fra\n");

    const ProgramResult png = RunZoomplay({"--headless", "--export", "frames/", "zoom1.fra"}, dir.path, kHangSeconds);
    ASSERT_EQ(png.exitCode, 0) << png.err;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.File("frames")), fs::directory_iterator{}), c.steps);
    EXPECT_EQ(png.err.find("the export ends") != std::string::npos, *c.why != 0) << png.err;
  }
}

// ---------------------------------------------------------------------------
// Long work says so

// The forecast of a job whose steps were timed: cases whose true time left
// is known. Weights grow as an iteration limit does, by one a step from 1000.
TEST(LongWork, TheTimeLeftFollowsTheWeights) {
  struct Case {
    const char* what;
    std::function<double(uint32_t)> secondsPerStep;  // of step s
    bool weighted;                                   // the weights grow
    bool atPace, byWeight;                           // which of the bounds is the truth too
  };
  auto weight = [](bool weighted, uint32_t s) { return weighted ? 1000.0 + s : 1000.0; };
  const Case cases[] = {
      // Steps that cost their weight: the forecast is the truth.
      {"in proportion to the weights", [](uint32_t s) { return 1e-6 * (1000 + s); }, true, false, true},
      // Steps of one cost though the weights grow: the pace, not the weights.
      {"flat, the weights growing", [](uint32_t) { return 1e-3; }, true, true, false},
      // The weights do not change: the pace of the later half, whatever the
      // steps did before it.
      {"flat weights", [](uint32_t s) { return s < 400 ? 1e-4 : 1e-3; }, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StepPace pace;
    double t = 0, truth = 0, weightLeft = 0;
    NotePace(pace, 0, 0, weight(c.weighted, 0));
    for (uint32_t s = 1; s <= 3000; ++s) {
      if (s <= 1000) {
        t += c.secondsPerStep(s);
        if (s % 16 == 0 || s == 1000) NotePace(pace, s, t, weight(c.weighted, s));
      } else {
        truth += c.secondsPerStep(s);
        weightLeft += weight(c.weighted, s);
      }
    }
    const PaceForecast f = ForecastLeft(pace, 3000, weightLeft);
    // The time left after 1000 of 3000 steps.
    EXPECT_NEAR(f.fitted / truth, 1, 0.02);
    if (c.atPace) {
      EXPECT_NEAR(f.atPace / truth, 1, 0.02);
    }
    if (c.byWeight) {
      EXPECT_NEAR(f.byWeight / truth, 1, 0.02);
    }
    EXPECT_LE(f.atPace, f.fitted);
    EXPECT_LE(f.fitted, f.byWeight);
    EXPECT_EQ(SecondsLeft(pace, 3000, weightLeft), f.fitted);
  }
  // Nothing timed yet, or nothing left.
  StepPace none;
  EXPECT_EQ(SecondsLeft(none, 100, 1e5), 0);
  NotePace(none, 0, 0, 1);
  NotePace(none, 16, 2, 1);
  EXPECT_EQ(SecondsLeft(none, 16, 0), 0);
  EXPECT_NEAR(SecondsLeft(none, 32, 16), 2, 1e-9);  // one window: the pace so far
}

TEST(LongWork, RoughDurations) {
  const std::pair<double, const char*> cases[] = {
      {0.2, "about a second"},         {12.4, "about 12 seconds"},  {89, "about 89 seconds"},
      {95, "about 2 minutes"},         {3000, "about 50 minutes"},  {5 * 3600, "about 5 hours"},
      {30.5 * 3600, "about 30 hours"}, {3 * 86400, "about 3 days"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(RoughDuration(seconds), text) << seconds;
}

// Runs zoomrec without a terminal, as RunProgram does, until a line of
// standard error holds `wanted` or it ends; then ends it. Standard error up
// to there.
std::string ZoomrecErrorUntil(const std::vector<std::string>& arguments, const std::string& directory,
                              const std::string& wanted, int timeoutSeconds = kHangSeconds) {
  int errPipe[2];
  if (pipe2(errPipe, O_CLOEXEC) != 0) return "pipe failed";
  std::vector<char*> argv = ArgumentVector(ZOOMREC_BINARY, arguments);
  const pid_t child = fork();
  if (child == 0) {
    const int none = open("/dev/null", O_RDWR);
    dup2(none, 0);
    dup2(none, 1);
    dup2(errPipe[1], 2);
    if (chdir(directory.c_str()) != 0) _exit(126);
    execv(ZOOMREC_BINARY, argv.data());
    _exit(127);
  }
  close(errPipe[1]);
  std::string err;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  while (err.find(wanted) == std::string::npos || err.back() != '\n') {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd fd{errPipe[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[4096];
    const ssize_t got = read(errPipe[0], buffer, sizeof buffer);
    if (got <= 0) break;
    err.append(buffer, static_cast<size_t>(got));
  }
  close(errPipe[0]);
  kill(child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
  return err;
}

// A zoom of hours by its iteration limits says what it will do at the start,
// with no terminal to show a bar: the steps, the zoom, the limits and
// roughly how long. The centre of the deepest place, with the depth's own
// limits, zoomed 200,000 steps.
TEST(LongWork, ARecordingSaysWhatItWillDoAtTheStart) {
  const DeepPlace* star = FindDeepPlace("star");
  ASSERT_NE(star, nullptr);
  ZoomView view;
  std::string error;
  ASSERT_TRUE(SetViewCentre(view, star->re, star->im, error));
  constexpr uint32_t kSteps = 200000;
  TempDir dir;
  const std::string err = ZoomrecErrorUntil(
      {"--center", star->re, star->im, "--steps", std::to_string(kSteps), "zoom0001.fra"}, dir.path, "recording");
  const std::string line = "zoomrec: recording " + std::to_string(kSteps) + " steps to zoom " + ZoomText(view, kSteps) +
                           " with iteration limits up to " + std::to_string(StepIterationLimit(view, kSteps)) +
                           ": about ";
  EXPECT_EQ(err.rfind(line, 0), 0u) << err;
  EXPECT_NE(err.find("deeper steps slower with their iteration limits (about "), std::string::npos) << err;
  EXPECT_EQ(Count(err, "\n"), 1u) << err;
  EXPECT_FALSE(fs::exists(dir.File("zoom0001.fra")));
}

// The search for a minibrot: a centre inside the set ends as soon as its
// orbit settles on a cycle; one that neither escapes nor settles says how
// long the search may take before it goes on.
TEST(LongWork, AMinibrotSearchEndsOrSaysHowLongItMayTake) {
  struct Case {
    const char* re;
    const char* width;
    int64_t cycle;
  };
  const Case inside[] = {{"-0.1", "1e-10", 1}, {"-1.05", "1e-10", 2}, {"-1.755", "1e-12", 3}};
  for (const Case& c : inside) {
    SCOPED_TRACE(c.re);
    ZoomView view;
    std::string error;
    ASSERT_TRUE(SetViewCentre(view, c.re, "0", error));
    ASSERT_TRUE(SetViewWidth(view, c.width, error));
    view.maxIterations = static_cast<int>(kMostIterations);
    Minibrot found;
    EXPECT_FALSE(FindMinibrot(view, found, error));
    EXPECT_EQ(error, "no minibrot near this view: the orbit of its centre settles on a cycle of period " +
                         std::to_string(c.cycle) +
                         " (the centre lies inside the set) before any of its disk returns to 0");
  }
  TempDir dir;
  const ProgramResult run = RunZoomrec(
      {"--find-minibrot", "--maxiter", "100000000", "--center", "-0.1", "0", "--width", "1e-10", "zoom0001.fra"},
      dir.path);
  EXPECT_EQ(run.exitCode, kExitUsage);
  EXPECT_NE(run.err.find("settles on a cycle of period 1"), std::string::npos) << run.err;

  // At the cusp of the main cardioid the orbit creeps towards its fixed
  // point for ever.
  const std::string err = ZoomrecErrorUntil(
      {"--find-minibrot", "--maxiter", "100000000", "--center", "0.25", "0", "--width", "1e-30", "zoom0001.fra"},
      dir.path, "--find-minibrot");
  EXPECT_EQ(err.rfind("zoomrec: --find-minibrot: following the orbit of the view's centre for up to 100000000 "
                      "iterations at ",
                      0),
            0u)
      << err;
  EXPECT_NE(err.find(" at most\n"), std::string::npos) << err;
}

}  // namespace
