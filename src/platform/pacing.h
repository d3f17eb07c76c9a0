// The pace of the playback steps, shared by the display back ends that keep
// one: every step is due a whole number of periods after the step the clock
// started at, so waits never add up to drift; a step that comes later than
// a stall (a dragged window, a hidden tab, a suspended machine) starts the
// clock afresh instead of racing to catch up. Times are milliseconds on the
// back end's own clock; how it waits is its own business.
#pragma once

#include <cstdint>

// A step later than this restarts the clock.
constexpr double kPaceStallMs = 250;

struct Pacing {
  double periodMs = 0;     // from one step to the next
  bool restart = true;     // the next step starts the clock afresh
  uint32_t clockStep = 0;  // the step due at clockTime
  double clockTime = 0;
};

// The pace of `stepsPerSecond` (above 0); its first step starts the clock.
Pacing PacingAt(double stepsPerSecond);
// The next step starts the clock afresh: a showing's first, whose set-up
// took its time.
void RestartPacing(Pacing& pacing);
// When a step is due by the clock as it stands.
double StepDue(const Pacing& pacing, uint32_t step);
// The step goes ahead at `now`: the clock starts there when it is to
// restart or when the step is more than a stall late.
void StepStartsAt(Pacing& pacing, uint32_t step, double now);
