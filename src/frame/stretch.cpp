#include <cstring>

#include "frame/frame.h"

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

// Each corner is moved before the two bands beside it, since it reads their
// nearest column and row as they were before the step.
void StretchFrame(FrameBuffer frame, uint8_t a) {
  const int16_t s = a;
  if (s <= 98) {
    ShiftBlockBackward(frame, s + 161, s + 101, 319, 199, 321);  // bottom-right corner
    ShiftBlockForward(frame, 0, 0, 159 - s, 99 - s, 321);         // top-left corner
    ShiftBlockForward(frame, s + 161, 0, 319, 99 - s, 319);       // top-right corner
    ShiftBlockForward(frame, 160 - s, 0, 160 + s, 99 - s, 320);   // top band
    ShiftBlockBackward(frame, s + 161, 100 - s, 319, 100 + s, 1); // right band
    ShiftBlockBackward(frame, 0, s + 101, 159 - s, 199, 319);     // bottom-left corner
    ShiftBlockForward(frame, 0, 100 - s, 159 - s, 100 + s, 1);    // left band
    ShiftBlockBackward(frame, 160 - s, s + 101, 160 + s, 199, 320);  // bottom band
  } else {
    ShiftBlockForward(frame, 0, 0, 159 - s, 199, 1);     // left band
    ShiftBlockBackward(frame, s + 161, 0, 319, 199, 1);  // right band
  }
}
