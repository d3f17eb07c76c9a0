// The one program-wide pseudo-random generator. Callers fix the order of
// their draws; the generator is seeded once per run.
#pragma once

#include <cstdint>

void SeedRandom(uint32_t seed);
// An integer in 0..n-1, each equally likely; n must be at least 1.
uint32_t RandomInteger(uint32_t n);
// A real r with 0 <= r < 1.
double RandomReal();
// How many draws (RandomInteger and RandomReal calls) since the last seed.
uint64_t RandomDrawCount();
