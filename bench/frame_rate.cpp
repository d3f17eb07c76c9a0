// Pixels per second of whole frames from the deep engine: every pixel of a
// 320 x 200 view at a built-in place's centre, at a given zoom and
// iteration limit, on all the cores the process may use. The reference
// orbit and its table are made first and not timed.
// Usage: frame_rate PLACE ZOOM ITERATIONS [SECONDS]   (prints pixels/s)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "deep/deep.h"
#include "frame/frame.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: frame_rate PLACE ZOOM ITERATIONS [SECONDS]\n");
    return 64;
  }
  const DeepPlace* place = FindDeepPlace(argv[1]);
  ExtReal zoom;
  if (!place || !ParseExtReal(argv[2], zoom)) {
    std::fprintf(stderr, "frame_rate: unknown place or zoom\n");
    return 64;
  }
  const int64_t iterations = std::atoll(argv[3]);
  const double seconds = argc > 4 ? std::atof(argv[4]) : 2.0;
  const double log2Zoom = static_cast<double>(zoom.exponent) + std::log2(zoom.mantissa);
  DeepEngine engine;
  std::string error;
  if (!StartDeepEngine(engine, place->re, place->im, ReferencePrecisionBits(log2Zoom), DeepSettings{}, error)) {
    std::fprintf(stderr, "frame_rate: %s\n", error.c_str());
    return 1;
  }
  const ExtReal spacing = ExtFromDouble(3.0 / kFrameWidth) / zoom;
  PrepareDeepEngine(engine, iterations, spacing, spacing * ExtFromDouble(kFrameWidth));
  std::vector<ExtComplex> offsets;
  for (int y = 0; y < kFrameHeight; ++y)
    for (int x = 0; x < kFrameWidth; ++x)
      offsets.push_back(MakeExtComplex(spacing * ExtFromDouble(x - kFrameWidth / 2),
                                       spacing * ExtFromDouble(kFrameHeight / 2 - y)));
  std::vector<uint8_t> values(offsets.size());
  const auto start = std::chrono::steady_clock::now();
  double elapsed = 0;
  int frames = 0;
  do {
    DeepPointValues(engine, offsets.data(), static_cast<int>(offsets.size()), iterations, values.data());
    ++frames;
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  } while (elapsed < seconds);
  std::printf("%.0f\n", frames * static_cast<double>(offsets.size()) / elapsed);
  FreeDeepEngine(engine);
  return 0;
}
