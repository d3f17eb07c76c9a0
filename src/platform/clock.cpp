/*
 * Folds seconds and microseconds into one 32-bit seed, wrapping on overflow.
 */
#include "platform/clock.h"

#include <sys/time.h>

uint32_t TimeOfDaySeed() {
  timeval now{};
  gettimeofday(&now, nullptr);
  return static_cast<uint32_t>(now.tv_sec) * 1000003u + static_cast<uint32_t>(now.tv_usec);
}
