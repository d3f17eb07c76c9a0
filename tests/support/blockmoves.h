// Block moves inside the frame, the way the stretch was first made: the
// tests hold the row-at-a-time stretch to them. Corners inclusive, offsets
// in bytes. Forward copies in ascending order from position p + offset,
// backward in descending order from p - offset, so overlapping blocks are
// moved safely.
#pragma once

#include <cstdint>

#include "frame/frame.h"

void ShiftBlockForward(FrameBuffer frame, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t offset);
void ShiftBlockBackward(FrameBuffer frame, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t offset);
