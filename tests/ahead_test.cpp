#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "recorder/recorder.h"
#include "testdir.h"

// The recorder that runs ahead of the demo gives the frames the recorder
// gives on demand, step for step, however deep its queue and however the
// steps are taken, and stops cleanly wherever it is.

namespace {

// Around the Misiurewicz point i, whose neighbours escape after a few dozen
// to a few thousand iterations at any depth: frames stay cheap.
ZoomView ViewAtI(const char* width) {
  ZoomView view;
  std::string error;
  EXPECT_TRUE(SetViewCentre(view, "0", "1." + std::string(1010, '0'), error)) << error;
  EXPECT_TRUE(SetViewWidth(view, width, error)) << error;
  view.maxIterations = 8000;
  return view;
}

}  // namespace

TEST(RecorderAhead, GivesTheFramesOfTheRecorderOnDemand) {
  struct Case {
    const char* why;
    ZoomView view;
    uint32_t steps;
  };
  const Case cases[] = {
      {"doubles", ZoomView{}, 400},
      // Doubles reach about 1,900 steps from here: the deep engine takes
      // over at about step 30.
      {"from doubles to the deep engine", ViewAtI("9e-8"), 60},
      {"deep from the start", ViewAtI("3e-25"), 40},
  };
  const std::vector<uint8_t>& path = DefaultTrackingPath();
  // A few steps past the stretch parameters planned, as a recorder goes
  // on off its plan.
  constexpr uint32_t kPast = 4;
  for (const Case& c : cases) {
    const std::vector<uint8_t> walked = WalkedStretches(path, c.steps + kPast);
    const std::vector<uint8_t> stretches(walked.begin(), walked.begin() + c.steps);
    // The frame as the player leaves it: the border, which the stretch
    // carries along, takes part in the refill's tests.
    OwnedFrame start;
    for (size_t i = 0; i < kFrameBytes; ++i) start.frame.pixels[i] = static_cast<uint8_t>(i * 7 % 251);
    OwnedFrame demand;
    demand.Load(start.Snapshot());
    Recorder recorder;
    StartRecorder(recorder, c.view, stretches, c.steps);
    RecordInitialFrame(recorder, demand.frame, nullptr);
    std::vector<int> demanded;
    std::vector<std::vector<uint8_t>> frames;
    for (uint32_t step = 1; step <= c.steps + kPast; ++step) {
      demanded.push_back(RecordStep(recorder, demand.frame, walked[step - 1], nullptr));
      frames.push_back(demand.Snapshot());
    }
    // A queue of one step, of a few, of the demo's depth; the steps taken
    // at once, or slowly enough that the queue fills.
    for (const uint32_t depth : {1u, 3u, kStepsAhead}) {
      for (const bool slowly : {false, true}) {
        SCOPED_TRACE(std::string(c.why) + ", " + std::to_string(depth) + " ahead" + (slowly ? ", slowly" : ""));
        OwnedFrame shown;
        shown.Load(start.Snapshot());
        RecorderAhead* ahead = NewRecorderAhead(c.view, stretches, shown.frame, depth);
        TakeInitialFrame(*ahead, shown.frame);
        for (uint32_t step = 1; step <= c.steps + kPast; ++step) {
          if (slowly && step % 16 == 1) std::this_thread::sleep_for(std::chrono::milliseconds(20));
          const int taken = TakeStep(*ahead, shown.frame, walked[step - 1]);
          ASSERT_EQ(taken, demanded[step - 1]) << "step " << step;
          ASSERT_TRUE(shown.Snapshot() == frames[step - 1]) << "step " << step;
          EXPECT_LE(StepsReady(*ahead), depth);
        }
        EXPECT_EQ(StepsTaken(*ahead), c.steps + kPast);
        EXPECT_EQ(StepsReady(*ahead), 0u);
        FreeRecorderAhead(ahead);
      }
    }
  }
}

TEST(RecorderAhead, StopsWhereverItIs) {
  const ZoomView deep = ViewAtI("3e-25");
  const std::vector<uint8_t> stretches = WalkedStretches(DefaultTrackingPath(), 2000);
  // Before the initial frame (the deep engine's reference under way), after
  // it, a few steps in with the queue filling, and with it full.
  for (const int taken : {-1, 0, 5, 40}) {
    SCOPED_TRACE(taken);
    OwnedFrame frame;
    RecorderAhead* ahead = NewRecorderAhead(deep, stretches, frame.frame, 30);
    if (taken >= 0) TakeInitialFrame(*ahead, frame.frame);
    for (int step = 1; step <= taken; ++step) TakeStep(*ahead, frame.frame, stretches[step - 1]);
    if (taken == 40)
      while (StepsReady(*ahead) < 30) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    FreeRecorderAhead(ahead);
  }
}

TEST(RecorderAhead, TheDemoEndsOnItsKeysAndItsLimitWithTheQueueFull) {
  // At a deep place, whose reference is made beside the first steps, and
  // at one of doubles; Ctrl-Break ends the program in the middle of the
  // steps made ahead.
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
  };
  const Case cases[] = {
      {{"--demo", "--place", "dust", "--max-steps", "40"}, 0},
      {{"--demo", "--place", "dust", "--keys", "30:esc"}, 0},
      // Enter ends the showing, and the next starts afresh.
      {{"--demo", "--place", "star", "--keys", "30:enter", "--max-steps", "60"}, 0},
      {{"--demo", "--place", "seahorses", "--max-steps", "40", "--rate", "1000"}, 0},
      {{"--demo", "--place", "window", "--keys", "30:break"}, 255},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const ProgramResult play = RunZoomplay(c.arguments, dir.path);
    EXPECT_EQ(play.exitCode, c.exitCode) << c.arguments[2] << ": " << play.err;
  }
}
