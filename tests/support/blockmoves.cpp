#include "blockmoves.h"

#include <cstring>

void ShiftBlockForward(FrameBuffer frame, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t offset) {
  const size_t width = static_cast<size_t>(x2 - x1 + 1);
  for (int y = y1; y <= y2; ++y) {
    uint8_t* destination = frame.pixels + x1 + kFrameWidth * y;
    // Within a row an offset of 1 overlaps; memmove copies it as an
    // ascending byte loop would.
    std::memmove(destination, destination + offset, width);
  }
}

void ShiftBlockBackward(FrameBuffer frame, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t offset) {
  const size_t width = static_cast<size_t>(x2 - x1 + 1);
  for (int y = y2; y >= y1; --y) {
    uint8_t* destination = frame.pixels + x1 + kFrameWidth * y;
    std::memmove(destination, destination - offset, width);
  }
}
