// What the writers of streams share: a frame rate as a fraction, `rate`
// steps per second with `every` steps a frame.
#pragma once

#include <cstdint>

struct Fraction {
  int64_t numerator;
  int64_t denominator;
};
Fraction FrameRateFraction(double rate, uint32_t every);
