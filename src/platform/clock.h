// Time of day, read once to seed the random generator.
#pragma once

#include <cstdint>

uint32_t TimeOfDaySeed();
