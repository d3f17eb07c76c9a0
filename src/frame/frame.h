// The frame and the zoom: one off-screen frame of 320x200 palette indices,
// its presentation on the display, the stretch that zooms it by a pixel on
// every side, and the refill of the lines the stretch inserts.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/display.h"

// The frame has the layout of the display memory.
constexpr int kFrameWidth = kDisplayWidth;
constexpr int kFrameHeight = kDisplayHeight;
constexpr int kFrameBytes = kFrameWidth * kFrameHeight;
// The centre column and the centre row: the stretch moves the lines on
// either side of them outward.
constexpr int kCentreX = kFrameWidth / 2;
constexpr int kCentreY = kFrameHeight / 2;
// The block obtained for the frame; the bytes behind the frame are unused.
constexpr int kFrameBlockBytes = 65535;
// Stretch parameters the frame supports; larger ones would reach outside it.
constexpr uint8_t kLargestStretch = 157;
// Rows move only for stretch parameters up to this one (columns for all of
// them); larger ones leave the rows where they are.
constexpr uint8_t kLargestRowStretch = 98;
// Inserted rows are refilled only up to this one: those of
// kLargestRowStretch stay copies.
constexpr uint8_t kLargestRowRefill = 97;

struct FrameBuffer {
  uint8_t* pixels;  // byte x + 320*y is pixel (x, y)
};

// A frame of all zeros, 64-byte aligned (the copies to the display run much
// faster so). Ends the program with error 203 when memory is short.
FrameBuffer NewFrameBuffer();
void FreeFrameBuffer(FrameBuffer frame);

// A frame as the player gets it, freed when the holder goes: for tests and
// benchmarks that make frames of their own.
struct OwnedFrame {
  FrameBuffer frame = NewFrameBuffer();
  OwnedFrame() = default;
  OwnedFrame(const OwnedFrame&) = delete;
  OwnedFrame& operator=(const OwnedFrame&) = delete;
  ~OwnedFrame() { FreeFrameBuffer(frame); }
  uint8_t* bytes() const { return frame.pixels; }
  std::vector<uint8_t> Snapshot() const { return {frame.pixels, frame.pixels + kFrameBytes}; }
  void Load(const std::vector<uint8_t>& picture) const { std::memcpy(frame.pixels, picture.data(), kFrameBytes); }
};

inline void PutPixel(FrameBuffer frame, int16_t x, int16_t y, uint8_t value) {
  frame.pixels[static_cast<uint16_t>(x + kFrameWidth * y)] = value;
}

inline uint8_t PixelAt(FrameBuffer frame, int x, int y) { return frame.pixels[x + kFrameWidth * y]; }

void OpenDisplay();
void CloseDisplay();
void PresentFrame(FrameBuffer frame, uint8_t* screen);

// Moves everything outside the centre square of half-size a one pixel
// outward, leaving the inserted lines doubled. 0 <= a <= 157.
void StretchFrame(FrameBuffer frame, uint8_t a);

// The neighbour tests of the refill. A pixel of an inserted row keeps its
// value when the three pixels above it and the three below all equal the one
// at its upper left; a pixel of an inserted column when the three to its left
// and the three to its right do. Neither test reads the pixel itself.
//
// Both are one test on the two lines beside the inserted one, laid out as
// rows: pixel i fails when before[i - 1] differs from before[i],
// before[i + 1], after[i - 1], after[i] or after[i + 1]. differs[i] for
// i = 1..kLength - 2 is 1 where it fails, 0 where it passes; written without
// branches so that the compiler does many pixels per instruction. The
// outcomes are read eight at a time, so those of the end pixels and of the
// seven places behind the line are 0.
constexpr int kOutcomeSlack = 8;

template <int kLength>
void NeighbourTests(const uint8_t* before, const uint8_t* after, uint8_t* differs) {
  differs[0] = 0;
  for (int i = 1; i <= kLength - 2; ++i) {
    const uint8_t r = before[i - 1];
    differs[i] = (before[i] != r) | (before[i + 1] != r) | (after[i - 1] != r) | (after[i] != r) | (after[i + 1] != r);
  }
  for (int i = kLength - 1; i < kLength - 1 + kOutcomeSlack; ++i) differs[i] = 0;
}

// The row tests of inserted row y, differs[x] for x = 1..318.
inline void RowTests(FrameBuffer frame, int y, uint8_t* differs) {
  const uint8_t* row = frame.pixels + kFrameWidth * y;
  NeighbourTests<kFrameWidth>(row - kFrameWidth, row + kFrameWidth, differs);
}

// The column tests of inserted column x, differs[y] for y = 1..198: the
// columns beside it copied out as rows, so that the tests run as the row
// tests do instead of six scattered reads a pixel.
inline void ColumnTests(FrameBuffer frame, int x, uint8_t* differs) {
  uint8_t left[kFrameHeight], right[kFrameHeight];
  static_assert(std::endian::native == std::endian::little, "byte j of a word is the pixel at p + j");
  // One read of pixels x - 2 to x + 1 a row (2 <= x <= 318 for every
  // supported stretch), both neighbours from the one word.
  const uint8_t* p = frame.pixels + x - 2;
  for (int y = 0; y < kFrameHeight; ++y, p += kFrameWidth) {
    uint32_t word;
    std::memcpy(&word, p, sizeof word);
    left[y] = static_cast<uint8_t>(word >> 8);
    right[y] = static_cast<uint8_t>(word >> 24);
  }
  NeighbourTests<kFrameHeight>(left, right, differs);
}

// The pixels of one group of inserted lines whose neighbours are not
// uniform, in scan order, and the values they take.
struct RefillBatch {
  static constexpr int kCapacity = 2 * (kFrameWidth - 2);
  int count = 0;
  // Eight entries are written at a time, the unused ones behind count.
  int16_t x[kCapacity + 8];
  int16_t y[kCapacity + 8];
  uint16_t position[kCapacity + 8];  // x + 320*y, where the value goes
  uint8_t value[kCapacity];
};

// For each pattern of eight test outcomes (bit j: pixel j failed), the
// places of the failed pixels, first to last, and how many there are.
struct FailedPlaces {
  int16_t at[256][8];
  uint8_t count[256];
};

constexpr FailedPlaces MakeFailedPlaces() {
  FailedPlaces table{};
  for (int pattern = 0; pattern < 256; ++pattern) {
    int n = 0;
    for (int j = 0; j < 8; ++j)
      if (pattern & (1 << j)) table.at[pattern][n++] = static_cast<int16_t>(j);
    table.count[pattern] = static_cast<uint8_t>(n);
  }
  return table;
}

inline constexpr FailedPlaces kFailedPlaces = MakeFailedPlaces();

// Adds the failed tests of one inserted line to the batch, in order: its
// pixel i is at `i` along the line and at `across` across it, at byte
// across * acrossStep + i * alongStep of the frame (a row: along is x,
// across y; a column the other way round). Eight outcomes at a time through
// the table: on a picture with detail a branch on each outcome would be
// mispredicted about every other pixel.
template <int kLength>
void RequestFailed(const uint8_t* differs, int16_t across, int16_t* along, int16_t* acrossOf, uint16_t acrossStep,
                   uint16_t alongStep, RefillBatch& batch) {
  typedef int16_t Places __attribute__((vector_size(16)));
  typedef uint16_t Positions __attribute__((vector_size(16)));
  const Places acrossBlock = Places{} + across;
  const uint16_t base = static_cast<uint16_t>(across * acrossStep);
  int count = batch.count;
  for (int i = 1; i <= kLength - 2; i += 8) {
    uint64_t outcomes;
    std::memcpy(&outcomes, differs + i, sizeof outcomes);
    // Eight bytes of 0 or 1 into the bits of one byte, byte j to bit j.
    const int pattern = static_cast<int>((outcomes * 0x0102040810204080ull) >> 56);
    Places alongBlock;
    std::memcpy(&alongBlock, kFailedPlaces.at[pattern], sizeof alongBlock);
    alongBlock += static_cast<int16_t>(i);
    const Positions positionBlock = __builtin_convertvector(alongBlock, Positions) * alongStep + base;
    std::memcpy(along + count, &alongBlock, sizeof alongBlock);
    std::memcpy(acrossOf + count, &acrossBlock, sizeof acrossBlock);
    std::memcpy(batch.position + count, &positionBlock, sizeof positionBlock);
    count += kFailedPlaces.count[pattern];
  }
  batch.count = count;
}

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
  uint8_t differs[kFrameWidth + kOutcomeSlack];
  auto flush = [&]() {
    if (batch.count == 0) return;
    fill(batch);
    // Held apart from the batch: a byte written to the frame could, for all
    // the compiler knows, be one of the batch's own.
    uint8_t* const pixels = frame.pixels;
    const int count = batch.count;
    for (int i = 0; i < count; ++i) pixels[batch.position[i]] = batch.value[i];
    batch.count = 0;
  };
  if (a <= kLargestRowRefill) {
    for (int16_t y : {static_cast<int16_t>(kCentreY - 1 - a), static_cast<int16_t>(kCentreY + 1 + a)}) {
      RowTests(frame, y, differs);
      RequestFailed<kFrameWidth>(differs, y, batch.x, batch.y, kFrameWidth, 1, batch);
    }
    flush();
  }
  for (int16_t x : {static_cast<int16_t>(kCentreX - 1 - a), static_cast<int16_t>(kCentreX + 1 + a)}) {
    ColumnTests(frame, x, differs);
    RequestFailed<kFrameHeight>(differs, x, batch.y, batch.x, 1, kFrameWidth, batch);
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

// The pixels inside the frame's one-pixel border in the order of a
// showing's initial picture: x = 1..318 outer, y = 1..198 inner.
template <typename Visit>
void ForEachInnerPixel(Visit&& visit) {
  for (int16_t x = 1; x <= kFrameWidth - 2; ++x)
    for (int16_t y = 1; y <= kFrameHeight - 2; ++y) visit(x, y);
}

// The initial picture of a showing.
template <typename ValueSource>
void FillInitialFrameFrom(FrameBuffer frame, ValueSource&& valueFor) {
  ForEachInnerPixel([&](int16_t x, int16_t y) { PutPixel(frame, x, y, valueFor(x, y)); });
}

constexpr int kInitialFrameValues = (kFrameWidth - 2) * (kFrameHeight - 2);
