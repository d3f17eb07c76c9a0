/*
 * Computes due times by multiplication from one anchor, a step and its time, which StepStartsAt
 * moves after a restart or a stall.
 */
#include "platform/pacing.h"

Pacing PacingAt(double stepsPerSecond) {
  Pacing pacing;
  pacing.periodMs = 1000.0 / stepsPerSecond;
  return pacing;
}

void RestartPacing(Pacing& pacing) { pacing.restart = true; }

double StepDue(const Pacing& pacing, uint32_t step) {
  // Unsigned subtraction survives the step number's wrap.
  return pacing.clockTime + static_cast<uint32_t>(step - pacing.clockStep) * pacing.periodMs;
}

void StepStartsAt(Pacing& pacing, uint32_t step, double now) {
  if (!pacing.restart && now - StepDue(pacing, step) <= kPaceStallMs) return;
  pacing.restart = false;
  pacing.clockStep = step;
  pacing.clockTime = now;
}
