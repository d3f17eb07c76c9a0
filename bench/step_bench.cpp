// The cost of one playback step (stretch, refill, pacing, present) on a
// realistic frame and on the worst case, random values where every test
// fails, beside the floor of two plain copies of a frame; floor_ratio is a
// step's time over the floor's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include "datafiles/datafiles.h"
#include "frame/frame.h"
#include "palette/palette.h"
#include "player/player.h"
#include "recorder/recorder.h"

namespace {

// Copies between 64-byte aligned blocks, as the frame and display memory are.
void TwoFrameCopies(uint8_t* a, uint8_t* b, uint8_t* c) {
  std::memmove(b, a, kFrameBytes);
  std::memcpy(c, b, kFrameBytes);
  benchmark::ClobberMemory();
}

double MeasureFloorNanoseconds() {
  auto* a = static_cast<uint8_t*>(std::aligned_alloc(64, kFrameBytes));
  auto* b = static_cast<uint8_t*>(std::aligned_alloc(64, kFrameBytes));
  auto* c = static_cast<uint8_t*>(std::aligned_alloc(64, kFrameBytes));
  std::memset(a, 7, kFrameBytes);
  double best = 1e30;
  for (int batch = 0; batch < 20; ++batch) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 2000; ++i) TwoFrameCopies(a, b, c);
    std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count() / 2000);
  }
  std::free(a);
  std::free(b);
  std::free(c);
  return best;
}

// Measured once, before the benchmarks.
double floorNanoseconds = 0;

void BM_TwoFrameCopies(benchmark::State& state) {
  auto* a = static_cast<uint8_t*>(std::aligned_alloc(64, kFrameBytes));
  auto* b = static_cast<uint8_t*>(std::aligned_alloc(64, kFrameBytes));
  auto* c = static_cast<uint8_t*>(std::aligned_alloc(64, kFrameBytes));
  std::memset(a, 7, kFrameBytes);
  for (auto _ : state) TwoFrameCopies(a, b, c);
  std::free(a);
  std::free(b);
  std::free(c);
}
BENCHMARK(BM_TwoFrameCopies);

// A synthetic zoom, played with the real readers from real files. The
// benchmark starts from the frame after the recording's initial fill and a
// few hundred steps, so the picture has detail everywhere.
struct Fixture {
  std::string folder;
  SyntheticRecording sample;
  explicit Fixture(SyntheticPicture picture) {
    folder = (std::filesystem::temp_directory_path() /
              (picture == SyntheticPicture::kNoise ? "zoombench-noise" : "zoombench"))
                 .string();
    std::filesystem::create_directories(folder);
    sample = MakeSyntheticRecording(BitReversedPath(), 1500, 200, {}, picture);
    std::string error;
    WriteWholeFile(folder + "/dijuit.dat", sample.path, error);
    WriteWholeFile(folder + "/zoom0001.fra", sample.recording, error);
  }
  ~Fixture() { std::filesystem::remove_all(folder); }
};

// One of each for all the benchmarks: making a recording takes a while.
const Fixture& TheFixture(SyntheticPicture picture = SyntheticPicture::kMandelbrot) {
  static const Fixture zoom(SyntheticPicture::kMandelbrot);
  if (picture == SyntheticPicture::kMandelbrot) return zoom;
  static const Fixture noise(SyntheticPicture::kNoise);
  return noise;
}

void BM_PlaybackStep(benchmark::State& state, SyntheticPicture picture) {
  const Fixture& fixture = TheFixture(picture);
  const std::string previous = std::filesystem::current_path();
  std::filesystem::current_path(fixture.folder);
  FrameBuffer frame = NewFrameBuffer();
  auto* screen = static_cast<uint8_t*>(std::aligned_alloc(64, kFrameBytes));
  SeedRandom(1);
  ShowingPalette palette = SetUpShowingPalette();
  PaletteTempo tempo;
  tempo.speed = -3;  // a drift step every seventh step

  ZoomPath path;
  RecordingStream recording;
  const int32_t size = static_cast<int32_t>(fixture.sample.recording.size());
  auto restart = [&]() {
    OpenZoomPath(path);
    OpenRecording(recording, "zoom0001.fra", size);
    FillInitialFrameFrom(frame, [&](int16_t, int16_t) { return NextRecordedValue(recording); });
    RewindZoomPath(path);
  };
  restart();
  uint64_t steps = 0, values = 0;
  using Clock = std::chrono::steady_clock;
  Clock::duration restarting{};
  const Clock::time_point start = Clock::now();
  for (auto _ : state) {
    const int32_t before = recording.consumed;
    const uint8_t a = std::min(NextStretchParameter(path), kLargestStretch);
    StretchFrame(frame, a);
    RefillInsertedLines(frame, a, recording);
    PacePalette(tempo, palette);
    PresentFrame(frame, screen);
    benchmark::ClobberMemory();
    values += static_cast<uint64_t>(recording.consumed - before);
    ++steps;
    if (recording.consumed >= recording.size) {
      const Clock::time_point paused = Clock::now();
      state.PauseTiming();
      CloseZoomPath(path);
      CloseRecording(recording);
      restart();
      state.ResumeTiming();
      restarting += Clock::now() - paused;
    }
  }
  const std::chrono::duration<double, std::nano> playing = Clock::now() - start - restarting;
  CloseZoomPath(path);
  CloseRecording(recording);
  FreeShowingPalette(palette);
  std::free(screen);
  FreeFrameBuffer(frame);
  std::filesystem::current_path(previous);
  state.counters["values_per_step"] = static_cast<double>(values) / static_cast<double>(steps);
  state.counters["steps_per_s"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
  state.counters["floor_ratio"] = playing.count() / static_cast<double>(steps) / floorNanoseconds;
}
BENCHMARK_CAPTURE(BM_PlaybackStep, zoom, SyntheticPicture::kMandelbrot);
BENCHMARK_CAPTURE(BM_PlaybackStep, noise, SyntheticPicture::kNoise);

// The parts of a step alone, on a picture with detail.
void BM_StretchOnly(benchmark::State& state) {
  const OwnedFrame owned;
  owned.Load(TheFixture().sample.finalFrame);
  const std::vector<uint8_t>& path = TheFixture().sample.path;
  size_t i = 0;
  for (auto _ : state) {
    StretchFrame(owned.frame, path[i++ % path.size()]);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_StretchOnly);

void BM_PresentOnly(benchmark::State& state) {
  const OwnedFrame owned;
  owned.Load(TheFixture().sample.finalFrame);
  auto* screen = static_cast<uint8_t*>(std::aligned_alloc(64, kFrameBytes));
  for (auto _ : state) {
    PresentFrame(owned.frame, screen);
    benchmark::ClobberMemory();
  }
  std::free(screen);
}
BENCHMARK(BM_PresentOnly);

void BM_RefillTestsOnly(benchmark::State& state) {
  const OwnedFrame owned;
  owned.Load(TheFixture().sample.finalFrame);
  const FrameBuffer frame = owned.frame;
  const std::vector<uint8_t>& path = TheFixture().sample.path;
  size_t i = 0;
  uint64_t values = 0;
  for (auto _ : state) {
    // Values equal to what is there leave the frame as it is, so every
    // iteration tests the same picture.
    RefillInsertedLinesFrom(frame, path[i++ % path.size()], [&](int16_t x, int16_t y) {
      ++values;
      return PixelAt(frame, x, y);
    });
    benchmark::ClobberMemory();
  }
  state.counters["values_per_step"] = static_cast<double>(values) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RefillTestsOnly);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  floorNanoseconds = MeasureFloorNanoseconds();
  benchmark::AddCustomContext("floor_two_copies_ns", std::to_string(floorNanoseconds));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
