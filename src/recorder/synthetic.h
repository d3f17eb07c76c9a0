#pragma once

#include <cstdint>
#include <vector>

// Synthetic recordings for the tests, the benchmarks and the quick start: a
// Mandelbrot picture whose values are asked for by the player's own refill,
// so what is written is exactly what playback will ask for. Coarser than the
// recorder (an inserted line takes the midpoint of its neighbours) and made
// on one core, the same bytes every time.
struct SyntheticRecording {
  std::vector<uint8_t> path;        // the path file's bytes
  std::vector<uint8_t> recording;   // the recording's bytes
  std::vector<uint8_t> finalFrame;  // 64,000 bytes: the frame after the last step
  uint32_t steps = 0;               // playback steps the recording lasts
};

// A path that visits 0..157 in bit-reversed order.
std::vector<uint8_t> BitReversedPath();

enum class SyntheticPicture { kMandelbrot, kNoise };

// Records at least `steps` steps (more when the last ones take no values,
// since playback only ends on a step that takes one). The frame starts from
// `startFrame` (64,000 bytes, all zeros when empty), as the player's does.
SyntheticRecording MakeSyntheticRecording(const std::vector<uint8_t>& path, uint32_t steps, int maxIterations = 200,
                                          const std::vector<uint8_t>& startFrame = {},
                                          SyntheticPicture picture = SyntheticPicture::kMandelbrot);
