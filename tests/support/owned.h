// Things the tests and benchmarks hold for the length of one case.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "frame/frame.h"
#include "recorder/workers.h"

// A frame as the player gets it, released at the end of the case.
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

// At most `cores` cores for the recorder's values (0: all of them), as
// before once the case is over.
struct CoreLimit {
  int previous = CoresInUse();
  explicit CoreLimit(int cores) {
    if (cores > 0) SetCoreLimit(cores);
  }
  ~CoreLimit() { SetCoreLimit(previous); }
  CoreLimit(const CoreLimit&) = delete;
  CoreLimit& operator=(const CoreLimit&) = delete;
};
