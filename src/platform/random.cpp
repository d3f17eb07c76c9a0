#include "platform/random.h"

#include <random>

namespace {
std::mt19937 generator{1};
uint64_t draws = 0;
}  // namespace

void SeedRandom(uint32_t seed) {
  generator.seed(seed);
  draws = 0;
}

// The reductions are written out rather than left to the library's
// distributions, whose results may differ between library versions: a seed
// must give the same colours everywhere.
uint32_t RandomInteger(uint32_t n) {
  ++draws;
  const uint64_t range = uint64_t{1} << 32;
  const uint64_t limit = range - range % n;
  uint64_t v;
  do {
    v = generator();
  } while (v >= limit);
  return static_cast<uint32_t>(v % n);
}

double RandomReal() {
  ++draws;
  return static_cast<double>(generator()) / 4294967296.0;
}

uint64_t RandomDrawCount() { return draws; }
