// The recorder's speed: a fixed job of 2,000 steps into the seahorse valley
// with 1,000 iterations at most, beside a recorder that renders the whole
// frame at every step, and the escape-time loop's iterations per second on
// one core.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "recorder/recorder.h"
#include "platform/workers.h"

namespace {

constexpr uint32_t kJobSteps = 2000;
constexpr int kJobIterations = 1000;
// The full render costs the same at every step of a given depth, so it is
// timed at steps spread evenly over the job rather than at all 2,000.
constexpr uint32_t kFullFrameSampleEvery = 100;

ZoomView JobView() {
  ZoomView view;
  view.centreRe = -0.743643887037151;
  view.centreIm = 0.131825904205330;
  view.width = 3.0;
  view.maxIterations = kJobIterations;
  return view;
}

// The recorder from its initial frame (not timed: both ways start with it)
// through the job's steps; returns the seconds the steps took.
double RecordJob(uint64_t& values) {
  OwnedFrame owned;
  Recorder recorder;
  StartRecorder(recorder, JobView(), WalkedStretches(DefaultTrackingPath(), kJobSteps), kJobSteps);
  RecordInitialFrame(recorder, owned.frame, nullptr);
  PathWalk walk{&DefaultTrackingPath()};
  const auto start = std::chrono::steady_clock::now();
  for (uint32_t s = 0; s < kJobSteps; ++s) RecordStep(recorder, owned.frame, NextWalkedStretch(walk), nullptr);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  values = recorder.valueCount - kInitialFrameValues;
  benchmark::DoNotOptimize(owned.frame.pixels[kFrameWidth * 100 + 160]);
  return took.count();
}

// The default zoom as zoomrec records it: from width 3 at the seahorse
// valley to the precision stop, every value with the iteration limit of the
// last step its pixel is shown at.
void BM_RecorderDefaultZoom(benchmark::State& state) {
  ZoomView view = JobView();
  view.maxIterations = 0;
  const uint32_t steps = PrecisionStepLimit(view);
  const std::vector<uint8_t> stretches = WalkedStretches(DefaultTrackingPath(), steps);
  double seconds = 0;
  for (auto _ : state) {
    OwnedFrame owned;
    Recorder recorder;
    const auto start = std::chrono::steady_clock::now();
    StartRecorder(recorder, view, stretches, steps);
    RecordInitialFrame(recorder, owned.frame, nullptr);
    for (uint8_t a : stretches) RecordStep(recorder, owned.frame, a, nullptr);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
    seconds += took.count();
  }
  state.counters["steps/s"] = benchmark::Counter(static_cast<double>(steps) * state.iterations() / seconds);
}
BENCHMARK(BM_RecorderDefaultZoom)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The straightforward way: every inner pixel of the ideal view of the step.
struct FullFrameRenderer {
  std::vector<double> re = std::vector<double>(kInitialFrameValues);
  std::vector<double> im = std::vector<double>(kInitialFrameValues);
  OwnedFrame owned;

  void Render(uint32_t step) {
    const ZoomView view = JobView();
    const double spacing = view.width / 320 / std::pow(kZoomPerStep, step);
    size_t i = 0;
    for (int x = 1; x <= 318; ++x)
      for (int y = 1; y <= 198; ++y, ++i) {
        re[i] = view.centreRe + (x - 160) * spacing;
        im[i] = view.centreIm - (y - 100) * spacing * kRowSpacing;
      }
    std::vector<uint8_t> values(kInitialFrameValues);
    PointValues(view, re.data(), im.data(), kInitialFrameValues, view.maxIterations, values.data());
    i = 0;
    FillInitialFrameFrom(owned.frame, [&](int16_t, int16_t) { return values[i++]; });
    benchmark::DoNotOptimize(owned.frame.pixels[kFrameWidth * 100 + 160]);
  }

  // Seconds per step over the sampled steps of the job.
  double SecondsPerStep() {
    uint32_t steps = 0;
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t s = kFullFrameSampleEvery / 2; s <= kJobSteps; s += kFullFrameSampleEvery, ++steps) Render(s);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return took.count() / steps;
  }
};

void BM_RecorderJob(benchmark::State& state) {
  const CoreLimit threads(static_cast<int>(state.range(0)));
  double seconds = 0;
  uint64_t values = 0;
  for (auto _ : state) {
    const double took = RecordJob(values);
    state.SetIterationTime(took);
    seconds += took;
  }
  state.counters["steps/s"] = benchmark::Counter(static_cast<double>(kJobSteps) * state.iterations() / seconds);
  state.counters["values/step"] = static_cast<double>(values) / kJobSteps;
  state.counters["threads"] = CoresInUse();
}
// Each step asks for a few hundred values in two batches, so how many cores
// share a batch matters: all of them (0), four, and one.
BENCHMARK(BM_RecorderJob)->Arg(0)->Arg(4)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FullFrameJob(benchmark::State& state) {
  const CoreLimit threads(static_cast<int>(state.range(0)));
  FullFrameRenderer renderer;
  double secondsPerStep = 0;
  for (auto _ : state) {
    const double perStep = renderer.SecondsPerStep();
    // The time the whole job would take at that rate.
    state.SetIterationTime(perStep * kJobSteps);
    secondsPerStep += perStep;
  }
  state.counters["steps/s"] = benchmark::Counter(state.iterations() / secondsPerStep);
  state.counters["values/step"] = kInitialFrameValues;
  state.counters["threads"] = CoresInUse();
}
BENCHMARK(BM_FullFrameJob)->Arg(0)->Arg(4)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Both ways in one run, so that the ratio compares like with like.
void BM_RecorderSpeedupOverFullFrame(benchmark::State& state) {
  const CoreLimit threads(static_cast<int>(state.range(0)));
  FullFrameRenderer renderer;
  double recorder = 0, fullFrame = 0;
  uint64_t values = 0;
  for (auto _ : state) {
    const double job = RecordJob(values);
    recorder += job / kJobSteps;
    fullFrame += renderer.SecondsPerStep();
    state.SetIterationTime(job);
  }
  const double speedup = fullFrame / recorder;
  state.counters["speedup"] = speedup;
  state.counters["threads"] = CoresInUse();
  if (speedup < 50)
    state.SkipWithError(("the recorder is only " + std::to_string(speedup) + " times faster than full frames").c_str());
}
BENCHMARK(BM_RecorderSpeedupOverFullFrame)
    ->Arg(0)
    ->Arg(4)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Escape-time iterations: the points of a frame of the job at a given step,
// with their exact counts from a plain loop (an escaping point costs the
// iterations before it escaped, one that stays costs the limit).
struct IterationJob {
  std::vector<double> re, im;
  uint64_t iterations = 0;

  explicit IterationJob(uint32_t step) {
    const ZoomView view = JobView();
    const double spacing = view.width / 320 / std::pow(kZoomPerStep, step);
    for (int x = 1; x <= 318; ++x)
      for (int y = 1; y <= 198; ++y) {
        re.push_back(view.centreRe + (x - 160) * spacing);
        im.push_back(view.centreIm - (y - 100) * spacing * kRowSpacing);
      }
    for (size_t i = 0; i < re.size(); ++i) iterations += static_cast<uint64_t>(PlainCount(re[i], im[i]));
  }

  static int PlainCount(double cr, double ci) {
    double zr = 0, zi = 0;
    for (int n = 0; n < kJobIterations; ++n) {
      const double r2 = zr * zr, i2 = zi * zi;
      if (r2 + i2 > 4.0) return n;
      const double nextImaginary = 2.0 * zr * zi + ci;
      zr = r2 - i2 + cr;
      zi = nextImaginary;
    }
    return kJobIterations;
  }
};

// One core: the rate of the vectorised loop itself.
void BM_EscapeIterationsPerCore(benchmark::State& state) {
  const IterationJob job(static_cast<uint32_t>(state.range(0)));
  const CoreLimit one(1);
  std::vector<uint8_t> values(job.re.size());
  for (auto _ : state) {
    PointValues(JobView(), job.re.data(), job.im.data(), static_cast<int>(job.re.size()), kJobIterations,
                values.data());
    benchmark::DoNotOptimize(values.data());
  }
  state.counters["iterations/s"] =
      benchmark::Counter(static_cast<double>(job.iterations) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["iterations/point"] = static_cast<double>(job.iterations) / job.re.size();
}
BENCHMARK(BM_EscapeIterationsPerCore)->Arg(0)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

// The plain loop on one core, for comparison.
void BM_EscapeIterationsPlainLoop(benchmark::State& state) {
  const IterationJob job(static_cast<uint32_t>(state.range(0)));
  for (auto _ : state) {
    uint64_t total = 0;
    for (size_t i = 0; i < job.re.size(); ++i)
      total += static_cast<uint64_t>(IterationJob::PlainCount(job.re[i], job.im[i]));
    benchmark::DoNotOptimize(total);
  }
  state.counters["iterations/s"] =
      benchmark::Counter(static_cast<double>(job.iterations) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EscapeIterationsPlainLoop)->Arg(0)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

// All cores together, for the whole machine's rate.
void BM_EscapeIterationsAllCores(benchmark::State& state) {
  const IterationJob job(static_cast<uint32_t>(state.range(0)));
  std::vector<uint8_t> values(job.re.size());
  for (auto _ : state) {
    PointValues(JobView(), job.re.data(), job.im.data(), static_cast<int>(job.re.size()), kJobIterations,
                values.data());
    benchmark::DoNotOptimize(values.data());
  }
  state.counters["iterations/s"] =
      benchmark::Counter(static_cast<double>(job.iterations) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["threads"] = CoresInUse();
}
BENCHMARK(BM_EscapeIterationsAllCores)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
