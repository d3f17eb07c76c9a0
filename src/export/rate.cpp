/*
 * Turns a step rate into a reduced fraction of frames per second.
 */
#include "export/rate.h"

#include <cmath>
#include <numeric>

Fraction FrameRateFraction(double rate, uint32_t every) {
  Fraction f{0, 1};
  if (rate <= 0) return f;
  if (rate == std::floor(rate) && rate < 1e12) f = Fraction{static_cast<int64_t>(rate), every};
  else f = Fraction{std::llround(rate * 1000), int64_t{1000} * every};
  const int64_t divisor = std::gcd(f.numerator, f.denominator);
  if (divisor > 1) f = Fraction{f.numerator / divisor, f.denominator / divisor};
  return f;
}
