#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/pacing.h"

// A back end as the window is one: after each step it starts the step at the
// time it is, then waits until the next is due, and every wait ends `late`
// milliseconds after it should.
struct PacedBackEnd {
  Pacing pacing;
  double now = 1000;
  uint32_t step = 0;
  void Step(double late) {
    StepStartsAt(pacing, ++step, now);
    now = std::max(now, StepDue(pacing, step + 1)) + late;
  }
};

TEST(Pacing, StepsKeepToWholePeriodsFromTheFirstHoweverLateEachWaitEnds) {
  PacedBackEnd back{PacingAt(70)};
  back.Step(0.7);
  const double start = back.pacing.clockTime;
  EXPECT_EQ(start, 1000);
  // Waits that end late by up to a few milliseconds do not add up.
  for (int i = 0; i < 7000; ++i) back.Step(std::fmod(i * 0.37, 3.0));
  EXPECT_EQ(back.pacing.clockStep, 1u);
  EXPECT_NEAR(StepDue(back.pacing, back.step + 1), start + 7001 * 1000.0 / 70, 1e-6);
  EXPECT_LT(back.now - StepDue(back.pacing, back.step + 1), 3);
}

TEST(Pacing, AStallRestartsTheClockAndASteadyLagDoesNot) {
  struct Case {
    double stall;
    bool restarts;
  };
  for (const Case& c : {Case{kPaceStallMs - 1, false}, Case{kPaceStallMs, false}, Case{kPaceStallMs + 1, true}}) {
    Pacing pacing = PacingAt(100);
    StepStartsAt(pacing, 1, 0);
    // Step 2 is due at 10 ms; it comes `stall` later.
    StepStartsAt(pacing, 2, 10 + c.stall);
    EXPECT_EQ(pacing.clockStep, c.restarts ? 2u : 1u) << c.stall;
    EXPECT_EQ(StepDue(pacing, 3), c.restarts ? 20 + c.stall : 20) << c.stall;
  }
}

TEST(Pacing, ARestartStartsTheClockAtTheNextStepHoweverEarly) {
  Pacing pacing = PacingAt(50);
  EXPECT_TRUE(pacing.restart);
  StepStartsAt(pacing, 5, 100);
  EXPECT_FALSE(pacing.restart);
  EXPECT_EQ(StepDue(pacing, 6), 120);
  // A showing's set-up took 1 ms: its first step starts the clock anyway.
  RestartPacing(pacing);
  StepStartsAt(pacing, 6, 101);
  EXPECT_EQ(StepDue(pacing, 7), 121);
  // Early steps never move the clock.
  StepStartsAt(pacing, 7, 110);
  EXPECT_EQ(StepDue(pacing, 8), 141);
}
