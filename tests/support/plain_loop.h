// The refill as the plain loop its definition gives, pixel by pixel, for
// the tests and the fuzz targets to hold the fast code against.
#pragma once

#include <cstdint>
#include <vector>

#include "frame/frame.h"

inline int PlainIndex(int x, int y) { return x + kFrameWidth * y; }

// The neighbour tests: the pixel at the upper left against the other five
// of the three pixels above and below (a row) or to the left and right (a
// column).
inline bool RowTestFails(const std::vector<uint8_t>& f, int x, int y) {
  const uint8_t r = f[PlainIndex(x - 1, y - 1)];
  return f[PlainIndex(x, y - 1)] != r || f[PlainIndex(x + 1, y - 1)] != r || f[PlainIndex(x - 1, y + 1)] != r ||
         f[PlainIndex(x, y + 1)] != r || f[PlainIndex(x + 1, y + 1)] != r;
}

inline bool ColumnTestFails(const std::vector<uint8_t>& f, int x, int y) {
  const uint8_t r = f[PlainIndex(x - 1, y - 1)];
  return f[PlainIndex(x + 1, y - 1)] != r || f[PlainIndex(x - 1, y)] != r || f[PlainIndex(x + 1, y)] != r ||
         f[PlainIndex(x - 1, y + 1)] != r || f[PlainIndex(x + 1, y + 1)] != r;
}

// Each pixel of the inserted lines, in scan order, tested on the frame as it
// is at that moment; take(x, y) writes the pixel whose test fails at once.
template <typename Take>
void PlainRefillLoop(std::vector<uint8_t>& f, int a, Take&& take) {
  if (a <= kLargestRowRefill)
    for (int y : {kCentreY - 1 - a, kCentreY + 1 + a})
      for (int x = 1; x <= kFrameWidth - 2; ++x)
        if (RowTestFails(f, x, y)) take(x, y);
  for (int x : {kCentreX - 1 - a, kCentreX + 1 + a})
    for (int y = 1; y <= kFrameHeight - 2; ++y)
      if (ColumnTestFails(f, x, y)) take(x, y);
}
