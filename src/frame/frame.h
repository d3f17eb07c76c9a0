// The frame and the zoom: one off-screen frame of 320x200 palette indices,
// its presentation on the display, the stretch that zooms it by a pixel on
// every side, and the refill of the lines the stretch inserts.
#pragma once

#include <cstdint>

#include "datafiles/datafiles.h"

constexpr int kFrameWidth = 320;
constexpr int kFrameHeight = 200;
constexpr int kFrameBytes = kFrameWidth * kFrameHeight;
// The block obtained for the frame; the bytes behind the frame are unused.
constexpr int kFrameBlockBytes = 65535;
// Stretch parameters the frame supports; larger ones would reach outside it.
constexpr uint8_t kLargestStretch = 157;

struct FrameBuffer {
  uint8_t* pixels;  // byte x + 320*y is pixel (x, y)
};

// A frame of all zeros, 64-byte aligned (the copies to the display run much
// faster so). Ends the program with error 203 when memory is short.
FrameBuffer NewFrameBuffer();
void FreeFrameBuffer(FrameBuffer frame);

inline void PutPixel(FrameBuffer frame, int16_t x, int16_t y, uint8_t value) {
  frame.pixels[static_cast<uint16_t>(x + kFrameWidth * y)] = value;
}

inline uint8_t PixelAt(FrameBuffer frame, int x, int y) { return frame.pixels[x + kFrameWidth * y]; }

void OpenDisplay(int16_t mode);
void CloseDisplay();
void PresentFrame(FrameBuffer frame, uint8_t* screen);

// Block moves inside the frame; corners inclusive, offsets in bytes. Forward
// copies in ascending order from position p + offset, backward in descending
// order from p - offset, so overlapping blocks are moved safely.
void ShiftBlockForward(FrameBuffer frame, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t offset);
void ShiftBlockBackward(FrameBuffer frame, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t offset);

// Moves everything outside the centre square of half-size a one pixel
// outward, leaving the inserted lines doubled. 0 <= a <= 157.
void StretchFrame(FrameBuffer frame, uint8_t a);

// The neighbour tests of the refill. A pixel of an inserted column keeps its
// value when the three pixels to its left and the three to its right all
// equal the one at its upper left; a pixel of an inserted row when the three
// above and the three below do. Neither test reads the pixel itself.
inline bool ColumnNeighboursUniform(const uint8_t* p) {
  const uint8_t r = p[-321];
  return p[-319] == r && p[-1] == r && p[1] == r && p[319] == r && p[321] == r;
}

// The row test for a whole inserted row at once (differs[x] for x = 1..318
// is 1 where it fails), written so that the compiler does many pixels per
// instruction.
inline void RowTests(const uint8_t* row, uint8_t* differs) {
  const uint8_t* above = row - kFrameWidth;
  const uint8_t* below = row + kFrameWidth;
  for (int x = 1; x <= 318; ++x) {
    const uint8_t r = above[x - 1];
    differs[x] = (above[x] != r) | (above[x + 1] != r) | (below[x - 1] != r) | (below[x] != r) | (below[x + 1] != r);
  }
}

// The pixels of one group of inserted lines whose neighbours are not
// uniform, in scan order, and the values they take.
struct RefillBatch {
  static constexpr int kCapacity = 2 * 318;
  int count = 0;
  int16_t x[kCapacity];
  int16_t y[kCapacity];
  uint8_t value[kCapacity];
};

// The refill of one step, the one place of its scan order and its tests:
// the top row and the bottom row (only for a <= 97) from left to right,
// then the left column and the right column from top to bottom, without
// their end pixels; every pixel whose neighbours are not uniform takes a
// value. A row test reads no pixel of either inserted row, and a column test
// none of either inserted column, so the two rows form one batch of
// independent requests and the two columns another, asked after the rows'
// values are in the frame (the column tests read them). fill(batch) sets
// batch.value[i] for each requested pixel, in order.
template <typename BatchSource>
void RefillInsertedLinesInBatches(FrameBuffer frame, uint8_t a, BatchSource&& fill) {
  RefillBatch batch;
  uint8_t* pixels = frame.pixels;
  auto flush = [&]() {
    if (batch.count == 0) return;
    fill(batch);
    for (int i = 0; i < batch.count; ++i) PutPixel(frame, batch.x[i], batch.y[i], batch.value[i]);
    batch.count = 0;
  };
  auto request = [&](int16_t x, int16_t y) {
    batch.x[batch.count] = x;
    batch.y[batch.count] = y;
    ++batch.count;
  };
  if (a <= 97) {
    for (int16_t y : {static_cast<int16_t>(99 - a), static_cast<int16_t>(a + 101)}) {
      uint8_t differs[kFrameWidth];
      RowTests(pixels + kFrameWidth * y, differs);
      for (int16_t x = 1; x <= 318; ++x)
        if (differs[x]) request(x, y);
    }
    flush();
  }
  for (int16_t x : {static_cast<int16_t>(159 - a), static_cast<int16_t>(a + 161)}) {
    for (int16_t y = 1; y <= 198; ++y)
      if (!ColumnNeighboursUniform(pixels + x + kFrameWidth * y)) request(x, y);
  }
  flush();
}

// The same, one value at a time, asked in scan order.
template <typename ValueSource>
void RefillInsertedLinesFrom(FrameBuffer frame, uint8_t a, ValueSource&& valueFor) {
  RefillInsertedLinesInBatches(frame, a, [&valueFor](RefillBatch& batch) {
    for (int i = 0; i < batch.count; ++i) batch.value[i] = valueFor(batch.x[i], batch.y[i]);
  });
}

inline void RefillInsertedLines(FrameBuffer frame, uint8_t a, RecordingStream& recording) {
  RefillInsertedLinesFrom(frame, a, [&recording](int16_t, int16_t) { return NextRecordedValue(recording); });
}

// The pixels inside the frame's one-pixel border in the order of a
// showing's initial picture: x = 1..318 outer, y = 1..198 inner.
template <typename Visit>
void ForEachInnerPixel(Visit&& visit) {
  for (int16_t x = 1; x <= 318; ++x)
    for (int16_t y = 1; y <= 198; ++y) visit(x, y);
}

// The initial picture of a showing.
template <typename ValueSource>
void FillInitialFrameFrom(FrameBuffer frame, ValueSource&& valueFor) {
  ForEachInnerPixel([&](int16_t x, int16_t y) { PutPixel(frame, x, y, valueFor(x, y)); });
}

constexpr int kInitialFrameValues = 318 * 198;
