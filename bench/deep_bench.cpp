// Deep zoom speed: a step's worth of new pixels (500, spread over the frame)
// at zoom 1e50, 1e100, 1e300 and 1e1000 and at the built-in places' ends,
// on 1, 4 and all cores, with and without the approximation table; the
// reference orbit's and the table's time and memory; a full frame at the
// same depths. ms/step and the share of iterations skipped are counters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "recorder/recorder.h"
#include "platform/workers.h"

namespace {

constexpr int kPixelsPerStep = 500;

struct BenchView {
  const char* label;
  const char* place;
  const char* zoom;
  int64_t maxIterations;
};

// The depths asked about, each on a published place whose detail reaches
// it, and the places' own ends.
const BenchView kViews[] = {
    {"1e50", "window", "1e50", 263010},    {"1e100", "leaves", "1e100", 35494},  {"1e300", "star", "1e300", 100000},
    {"1e1000", "star", "1e1000", 600100},  {"leaves", "leaves", "5e113", 35494}, {"dust", "dust", "5e227", 1200000},
    {"flakes", "flakes", "1e300", 120000}, {"waves", "waves", "4e533", 120000},  {"rings", "rings", "1e1050", 600100},
    {"star", "star", "1e1086", 600100},
};

ExtReal Spacing(const BenchView& view) {
  ExtReal zoom;
  ParseExtReal(view.zoom, zoom);
  return ExtFromDouble(3.0 / 320) / zoom;
}

struct PreparedView {
  DeepEngine engine;
};

// Engines are made once per view and kind: the reference is the slow part.
PreparedView& Prepared(int index, bool bla) {
  static PreparedView* made[2][std::size(kViews)] = {};
  PreparedView*& p = made[bla][index];
  if (p) return *p;
  p = new PreparedView;
  const BenchView& view = kViews[index];
  const DeepPlace* place = FindDeepPlace(view.place);
  ExtReal zoom;
  ParseExtReal(view.zoom, zoom);
  DeepSettings settings;
  settings.useBla = bla;
  std::string error;
  StartDeepEngine(p->engine, place->re, place->im, ReferencePrecisionBits(static_cast<double>(zoom.exponent)), settings,
                  error);
  PrepareDeepEngine(p->engine, view.maxIterations, Spacing(view), Spacing(view) * ExtFromDouble(200));
  return *p;
}

std::vector<ExtComplex> Offsets(const BenchView& view, int count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<ExtComplex> offsets;
  for (int i = 0; i < count; ++i) {
    const int x = static_cast<int>(random() % 320), y = static_cast<int>(random() % 200);
    offsets.push_back(
        MakeExtComplex(Spacing(view) * ExtFromDouble(x - 160), Spacing(view) * ExtFromDouble((100 - y) * kRowSpacing)));
  }
  return offsets;
}

void ReportCounters(benchmark::State& state, const DeepCounters& c, double pixels) {
  const double iterations = static_cast<double>(c.skippedIterations + c.perturbationSteps);
  state.counters["skipped"] = iterations > 0 ? static_cast<double>(c.skippedIterations) / iterations : 0;
  state.counters["steps/px"] = static_cast<double>(c.perturbationSteps) / pixels;
  state.counters["bla/px"] = static_cast<double>(c.blaSteps) / pixels;
}

// One recorder step's new pixels; args: view, cores (0: all), table.
void BM_DeepStep(benchmark::State& state) {
  const int index = static_cast<int>(state.range(0));
  const bool bla = state.range(2) != 0;
  PreparedView& p = Prepared(index, bla);
  SetCoreLimit(static_cast<int>(state.range(1)));
  const BenchView& view = kViews[index];
  std::vector<uint8_t> values(kPixelsPerStep);
  DeepCounters counters;
  uint32_t seed = 1;
  double pixels = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::vector<ExtComplex> offsets = Offsets(view, kPixelsPerStep, seed++);
    state.ResumeTiming();
    DeepPointValues(p.engine, offsets.data(), kPixelsPerStep, view.maxIterations, values.data(), &counters);
    pixels += kPixelsPerStep;
  }
  SetCoreLimit(0);
  state.counters["ms/step"] = benchmark::Counter(1e-3 * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  ReportCounters(state, counters, pixels);
  state.SetLabel(std::string(view.label) + (bla ? "" : " no table"));
}

// Every inner pixel of a frame at the same depth; args: view, cores (0: all).
void BM_DeepFullFrame(benchmark::State& state) {
  const int index = static_cast<int>(state.range(0));
  PreparedView& p = Prepared(index, true);
  SetCoreLimit(static_cast<int>(state.range(1)));
  const BenchView& view = kViews[index];
  std::vector<ExtComplex> offsets;
  for (int x = 1; x < 319; ++x)
    for (int y = 1; y < 199; ++y)
      offsets.push_back(MakeExtComplex(Spacing(view) * ExtFromDouble(x - 160),
                                       Spacing(view) * ExtFromDouble((100 - y) * kRowSpacing)));
  std::vector<uint8_t> values(offsets.size());
  for (auto _ : state)
    DeepPointValues(p.engine, offsets.data(), static_cast<int>(offsets.size()), view.maxIterations, values.data());
  SetCoreLimit(0);
  state.counters["pixels/s"] =
      benchmark::Counter(static_cast<double>(offsets.size() * state.iterations()), benchmark::Counter::kIsRate);
  state.SetLabel(view.label);
}

// The reference orbit and the table, made anew.
void BM_DeepReference(benchmark::State& state) {
  const int index = static_cast<int>(state.range(0));
  const BenchView& view = kViews[index];
  const DeepPlace* place = FindDeepPlace(view.place);
  ExtReal zoom;
  ParseExtReal(view.zoom, zoom);
  double referenceSeconds = 0, tableSeconds = 0;
  size_t referenceBytes = 0, tableBytes = 0;
  for (auto _ : state) {
    DeepEngine engine;
    std::string error;
    StartDeepEngine(engine, place->re, place->im, ReferencePrecisionBits(static_cast<double>(zoom.exponent)),
                    DeepSettings{}, error);
    const auto start = std::chrono::steady_clock::now();
    ExtendReferenceOrbit(engine.reference, view.maxIterations + 1);
    const auto referenced = std::chrono::steady_clock::now();
    PrepareDeepEngine(engine, view.maxIterations, Spacing(view), Spacing(view) * ExtFromDouble(200));
    const auto tabled = std::chrono::steady_clock::now();
    referenceSeconds += std::chrono::duration<double>(referenced - start).count();
    tableSeconds += std::chrono::duration<double>(tabled - referenced).count();
    referenceBytes = ReferenceOrbitBytes(engine.reference);
    tableBytes = BlaTableBytes(engine.deepTable) + BlaTableBytes(engine.shallowTable);
    state.counters["points"] = static_cast<double>(engine.reference.orbit.size());
    state.counters["bits"] = static_cast<double>(engine.reference.precisionBits);
    FreeDeepEngine(engine);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["reference s"] = referenceSeconds / n;
  state.counters["table s"] = tableSeconds / n;
  state.counters["reference MB"] = static_cast<double>(referenceBytes) / 1e6;
  state.counters["table MB"] = static_cast<double>(tableBytes) / 1e6;
  state.SetLabel(view.label);
}

// The recorder itself over the last 600 steps before a place's end (so at
// its depth), as the demo and zoomrec take them: ms per step, and the
// slowest step. Args: place, cores (0: all).
void BM_DeepRecorderSteps(benchmark::State& state) {
  const DeepPlace& place = DeepPlaces()[static_cast<size_t>(state.range(0))];
  constexpr uint32_t kSteps = 600;
  ZoomView view = PlaceView(place);
  if (state.range(2)) view.blaTolerance = kDemoBlaTolerance;
  ExtReal zoom;
  ParseExtReal(place.zoom, zoom);
  const ExtReal width = ExtFromDouble(3 * std::pow(kZoomPerStep, kSteps)) / zoom;
  view.width = width.exponent >= -900 ? ExtToDouble(width) : width.mantissa;
  view.widthExponent = width.exponent >= -900 ? 0 : width.exponent;
  const std::vector<uint8_t>& path = DefaultTrackingPath();
  const std::vector<uint8_t> stretches = WalkedStretches(path, kSteps);
  double slowest = 0, total = 0;
  uint64_t steps = 0;
  for (auto _ : state) {
    state.PauseTiming();
    SetCoreLimit(0);
    OwnedFrame owned;
    Recorder recorder;
    StartRecorder(recorder, view, stretches, kSteps);
    RecordInitialFrame(recorder, owned.frame, nullptr);
    SetCoreLimit(static_cast<int>(state.range(1)));
    state.ResumeTiming();
    for (uint32_t s = 0; s < kSteps; ++s) {
      const auto start = std::chrono::steady_clock::now();
      RecordStep(recorder, owned.frame, stretches[s], nullptr);
      const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      slowest = std::max(slowest, took);
      total += took;
      ++steps;
    }
  }
  SetCoreLimit(0);
  state.counters["ms/step"] = 1e3 * total / static_cast<double>(steps);
  state.counters["slowest ms"] = 1e3 * slowest;
  state.SetLabel(std::string(place.name) + (state.range(2) ? " demo tolerance" : ""));
}

void StepArguments(benchmark::internal::Benchmark* b) {
  for (int view = 0; view < static_cast<int>(std::size(kViews)); ++view)
    for (int cores : {1, 4, 0}) b->Args({view, cores, 1});
  // Plain perturbation beside it, at the depths asked about.
  for (int view = 0; view < 4; ++view)
    for (int cores : {1, 4, 0}) b->Args({view, cores, 0});
}

BENCHMARK(BM_DeepStep)->Apply(StepArguments)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_DeepRecorderSteps)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 7, 1), {1, 4, 0}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
// The depths asked about on all cores, and on 4 beside the flakes' end.
BENCHMARK(BM_DeepFullFrame)
    ->ArgsProduct({{0, 1, 2, 3}, {0}})
    ->ArgsProduct({{0, 6, 3}, {4}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_DeepReference)
    ->DenseRange(0, static_cast<int>(std::size(kViews)) - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
