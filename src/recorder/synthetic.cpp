#include <cstring>

#include "recorder/recorder.h"

namespace {

// Coordinates of every column and row, carried along by the stretch like the
// pixels; an inserted line gets the midpoint of its neighbours. Good enough
// for a test picture (the recorder does better).
struct Grid {
  double re[kFrameWidth];
  double im[kFrameHeight];
};

// An inserted line gets the midpoint of its neighbours (a copy at the
// frame's edge).
template <int kLength>
void StretchToMidpoints(double* c, int centre, int a) {
  StretchLine<kLength>(c, centre, a, [c](int i, double copy) {
    return i - 1 >= 0 && i + 1 < kLength ? (c[i - 1] + c[i + 1]) / 2 : copy;
  });
}

uint8_t Mandelbrot(double cr, double ci, int maxIterations) {
  double zr = 0, zi = 0;
  for (int n = 0; n < maxIterations; ++n) {
    double r2 = zr * zr, i2 = zi * zi;
    if (r2 + i2 > 4.0) return static_cast<uint8_t>(1 + n % 255);
    zi = 2 * zr * zi + ci;
    zr = r2 - i2 + cr;
  }
  return 0;
}

}  // namespace

std::vector<uint8_t> BitReversedPath() {
  std::vector<uint8_t> path;
  for (unsigned i = 0; i < 256; ++i) {
    unsigned r = 0;
    for (int b = 0; b < 8; ++b)
      if (i & (1u << b)) r |= 1u << (7 - b);
    if (r <= 157) path.push_back(static_cast<uint8_t>(r));
  }
  return path;
}

SyntheticRecording MakeSyntheticRecording(const std::vector<uint8_t>& path, uint32_t steps, int maxIterations,
                                          const std::vector<uint8_t>& startFrame, SyntheticPicture picture) {
  SyntheticRecording out;
  out.path = path;
  const OwnedFrame owned;
  const FrameBuffer frame = owned.frame;
  if (startFrame.size() == kFrameBytes) std::memcpy(frame.pixels, startFrame.data(), kFrameBytes);

  Grid grid;
  const double centreRe = -0.743643887037151, centreIm = 0.131825904205330;
  const double dx = 3.0 / kFrameWidth;
  for (int x = 0; x < kFrameWidth; ++x) grid.re[x] = centreRe + (x - kCentreX) * dx;
  for (int y = 0; y < kFrameHeight; ++y) grid.im[y] = centreIm - (y - kCentreY) * dx * kRowSpacing;

  int limit = maxIterations;  // grows with the depth, or the deep picture goes black
  uint32_t noise = 12345;     // a fixed sequence: the same recording every time
  auto compute = [&](int16_t x, int16_t y) {
    uint8_t v;
    if (picture == SyntheticPicture::kNoise) {
      noise = noise * 1664525u + 1013904223u;
      v = static_cast<uint8_t>(noise >> 24);
    } else {
      v = Mandelbrot(grid.re[x], grid.im[y], limit);
    }
    out.recording.push_back(v);
    return v;
  };
  FillInitialFrameFrom(frame, compute);

  PathWalk walk{&path};

  // Playback ends on the first step at whose end every value is used, so the
  // recording must end on a step that takes values; when the picture has
  // gone uniform the last such step is where it ends.
  std::vector<uint8_t> frameAtLastValue;
  uint32_t stepOfLastValue = 0;
  for (uint32_t step = 1;; ++step) {
    const uint8_t a = NextWalkedStretch(walk);
    limit = maxIterations + static_cast<int>(step / 8);
    StretchFrame(frame, a);
    StretchToMidpoints<kFrameWidth>(grid.re, kCentreX, a);
    if (a <= kLargestRowStretch) StretchToMidpoints<kFrameHeight>(grid.im, kCentreY, a);
    const size_t before = out.recording.size();
    RefillInsertedLinesFrom(frame, a, compute);
    const bool tookValues = out.recording.size() > before;
    if (tookValues || step == 1) {
      stepOfLastValue = step;
      frameAtLastValue.assign(frame.pixels, frame.pixels + kFrameBytes);
    }
    if (step >= steps && (tookValues || step - steps >= 5000)) break;
  }
  out.steps = stepOfLastValue;
  out.finalFrame = frameAtLastValue;
  return out;
}
