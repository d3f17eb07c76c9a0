#include <cstring>

#include "frame/frame.h"

namespace {

// Copies of the short runs of one row, inline: a call to memmove for each
// of the 400 to 600 runs of a step costs more than the copying. Each is
// safe where the runs overlap in one direction: MoveDown for a destination
// at or before its source, MoveUp for one at or after it. A chunk is one
// load and one store on every x86-64 (wider ones gain nothing here).
constexpr int kChunk = 16;
typedef uint8_t Chunk __attribute__((vector_size(kChunk)));

inline void CopyChunk(uint8_t* destination, const uint8_t* source) {
  Chunk c;
  std::memcpy(&c, source, kChunk);
  std::memcpy(destination, &c, kChunk);
}

inline void MoveDown(uint8_t* destination, const uint8_t* source, int count) {
  if (count < kChunk) {
    std::memmove(destination, source, static_cast<size_t>(count));
    return;
  }
  // The last chunk is read before anything is written: the ascending
  // chunks may overwrite it.
  Chunk last;
  std::memcpy(&last, source + count - kChunk, kChunk);
  for (int i = 0; i < count - kChunk; i += kChunk) CopyChunk(destination + i, source + i);
  std::memcpy(destination + count - kChunk, &last, kChunk);
}

inline void MoveUp(uint8_t* destination, const uint8_t* source, int count) {
  if (count < kChunk) {
    std::memmove(destination, source, static_cast<size_t>(count));
    return;
  }
  Chunk first;
  std::memcpy(&first, source, kChunk);
  for (int i = count - kChunk; i > 0; i -= kChunk) CopyChunk(destination + i, source + i);
  std::memcpy(destination, &first, kChunk);
}

// Row `to` becomes row `from` as the stretch maps every row: the left band
// one pixel to the left, the centre as it is, the right band one pixel to
// the right. Columns 0 and 319 of `from` are dropped, columns 160 - a and
// 160 + a doubled. The rows are apart or the same.
inline void StretchRow(uint8_t* to, const uint8_t* from, int a) {
  const int left = kCentreX - a;       // columns 0 .. 159 - a
  const int right = kCentreX - 1 - a;  // columns 161 + a .. 319
  MoveDown(to, from + 1, left);
  if (to != from) MoveDown(to + left, from + left, 2 * a + 1);
  MoveUp(to + kFrameWidth - right, from + kFrameWidth - right - 1, right);
}

}  // namespace

// Row by row: row y of the result is row y + dy of the frame before the
// step, with the sideways moves of StretchRow. The rows above the centre
// square take the row below them, top first, and the rows below it the row
// above them, bottom first, so every row is read before it is written; the
// rows of the centre square keep their place and are moved last. This
// gives the frame the eight block moves give it, in two or three runs a row.
void StretchFrame(FrameBuffer frame, uint8_t a) {
  uint8_t* const pixels = frame.pixels;
  auto row = [pixels](int y) { return pixels + kFrameWidth * y; };
  int firstKept = 0, lastKept = kFrameHeight - 1;  // rows that keep their place
  if (a <= kLargestRowStretch) {
    firstKept = kCentreY - a;
    lastKept = kCentreY + a;
    for (int y = 0; y < firstKept; ++y) StretchRow(row(y), row(y + 1), a);
    for (int y = kFrameHeight - 1; y > lastKept; --y) StretchRow(row(y), row(y - 1), a);
  }
  for (int y = firstKept; y <= lastKept; ++y) StretchRow(row(y), row(y), a);
}
