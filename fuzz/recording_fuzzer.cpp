// libFuzzer target: a few playback steps of a recording whose initial frame
// is already in place, the stretch parameters and the recording's values
// of the input's making. Each step (the stretch, the refill from the
// recording through its reader) is checked against the plain definitions
// of the loop: every pixel outside the centre square takes its neighbour
// one step further out; then, in scan order, every pixel of an inserted
// line whose neighbours are not uniform takes the next value of the
// recording, 26 past its end. The frames must agree pixel for pixel and the
// values taken must agree in number.
//
// Input layout (every field may be cut short):
//   byte 0      the initial frame: a Mandelbrot picture, noise, the same
//               picture 400 steps into a zoom, one colour
//   byte 1      the steps less one, modulo kLongestShowing
//   next bytes  a stretch parameter for each step (above 157: 157)
//   the rest    the recording's values after its initial frame
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "datafiles/datafiles.h"
#include "frame/frame.h"
#include "fuzz_input.h"
#include "plain_loop.h"
#include "player/player.h"
#include "recorder/recorder.h"

namespace {

constexpr int kLongestShowing = 8;

// The recording holds its initial frame's values first; the refill's
// values follow, the first 2,572 of them in the reader's first 64 KiB.
ScratchFile file;
std::vector<std::vector<uint8_t>> presets;
// Made once: blocks of 64 KiB made for every input would cost more than
// the steps.
FrameBuffer frame;
std::vector<uint8_t> plain(kFrameBytes), initialValues(kInitialFrameValues);

std::vector<uint8_t> InitialFrame(const std::vector<uint8_t>& recording) {
  const OwnedFrame owned;
  size_t next = 0;
  FillInitialFrameFrom(owned.frame, [&](int16_t, int16_t) { return recording[next++]; });
  return owned.Snapshot();
}

int Index(int x, int y) { return x + kFrameWidth * y; }

// Within each row the pixels left of the centre square take their right
// neighbour's value and those right of it their left neighbour's; then the
// rows above the square take the row below, those below it the row above.
void PlainStretch(std::vector<uint8_t>& f, int a) {
  uint8_t old[kFrameWidth];
  for (int y = 0; y < kFrameHeight; ++y) {
    uint8_t* row = f.data() + Index(0, y);
    std::memcpy(old, row, sizeof old);
    std::memcpy(row, old + 1, static_cast<size_t>(kCentreX - a));
    std::memcpy(row + kCentreX + a + 1, old + kCentreX + a, static_cast<size_t>(kFrameWidth - 1 - kCentreX - a));
  }
  if (a > kLargestRowStretch) return;
  for (int y = 0; y < kCentreY - a; ++y) std::memcpy(&f[Index(0, y)], &f[Index(0, y + 1)], kFrameWidth);
  for (int y = kFrameHeight - 1; y > kCentreY + a; --y) std::memcpy(&f[Index(0, y)], &f[Index(0, y - 1)], kFrameWidth);
}

void PlainRefill(std::vector<uint8_t>& f, int a, const std::vector<uint8_t>& values, size_t& next) {
  PlainRefillLoop(f, a, [&](int x, int y) {
    f[Index(x, y)] = next < values.size() ? values[next] : kEndOfFileByte;
    ++next;
  });
}

std::string FirstDifference(const uint8_t* got, const std::vector<uint8_t>& want) {
  for (int i = 0; i < kFrameBytes; ++i)
    if (got[i] != want[i])
      return "(" + std::to_string(i % kFrameWidth) + ", " + std::to_string(i / kFrameWidth) +
             "): " + std::to_string(got[i]) + ", not " + std::to_string(want[i]);
  return "";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const SyntheticRecording picture = MakeSyntheticRecording(BitReversedPath(), 1);
  const SyntheticRecording noise = MakeSyntheticRecording(BitReversedPath(), 1, 200, {}, SyntheticPicture::kNoise);
  presets.push_back(InitialFrame(picture.recording));
  presets.push_back(InitialFrame(noise.recording));
  presets.push_back(MakeSyntheticRecording(BitReversedPath(), 400).finalFrame);
  presets.push_back(InitialFrame(std::vector<uint8_t>(kInitialFrameValues, 0)));
  frame = NewFrameBuffer();
  file = NewScratchFile();
  RewriteScratchFile(file, 0, picture.recording.data(), kInitialFrameValues);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  const std::vector<uint8_t>& preset = presets[in.Byte() % presets.size()];
  const int steps = 1 + in.Byte() % kLongestShowing;
  const std::vector<uint8_t> stretches = in.Take(static_cast<size_t>(steps));
  const std::vector<uint8_t> values = in.Rest();
  RewriteScratchFile(file, kInitialFrameValues, values.data(), values.size());

  RecordingStream recording;
  OpenRecording(recording, file.name, static_cast<int32_t>(kInitialFrameValues + values.size()));
  NextRecordedValues(recording, initialValues.data(), kInitialFrameValues);
  std::memcpy(frame.pixels, preset.data(), kFrameBytes);
  plain = preset;
  size_t next = 0;
  for (int step = 0; step < steps; ++step) {
    const uint8_t a =
        std::min(step < static_cast<int>(stretches.size()) ? stretches[step] : uint8_t{0}, kLargestStretch);
    StretchFrame(frame, a);
    RefillInsertedLines(frame, a, recording);
    PlainStretch(plain, a);
    PlainRefill(plain, a, values, next);
    if (std::memcmp(frame.pixels, plain.data(), kFrameBytes) != 0)
      CheckFailed("step " + std::to_string(step + 1) + ", a = " + std::to_string(a) + ": " +
                  FirstDifference(frame.pixels, plain));
    if (static_cast<size_t>(recording.consumed) != kInitialFrameValues + next)
      CheckFailed("step " + std::to_string(step + 1) + ": " + std::to_string(recording.consumed) +
                  " values taken, not " + std::to_string(kInitialFrameValues + next));
    if (recording.consumed >= recording.size) break;  // the showing ends here
  }
  CloseRecording(recording);
  return 0;
}
