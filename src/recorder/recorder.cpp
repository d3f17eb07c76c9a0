#include <algorithm>
#include <cmath>
#include <cstring>

#include "recorder/recorder.h"

namespace {

// The offset a line would have in the ideal view, kept strictly between its
// neighbours so that the grid never folds over.
double InsertedOffset(double ideal, double before, double after) {
  if (ideal > before && ideal < after) return ideal;
  return before + (after - before) / 2;
}

// Offsets of a line of columns or rows after the stretch: the inserted
// lines sit where the ideal view of this step puts them, unless the player
// leaves them as copies (rows for a = 98).
template <int kLength>
void StretchOffsets(double* offset, int centre, int a, double spacing, bool placeInserted) {
  StretchLine<kLength>(offset, centre, a, [&](int i, double copy) {
    if (!placeInserted) return copy;
    const double ideal = (i - centre) * spacing;
    return i + 1 < kLength ? InsertedOffset(ideal, offset[i - 1], offset[i + 1]) : ideal;
  });
}

void ComputeBatch(Recorder& recorder, RefillBatch& batch, std::vector<uint8_t>* out) {
  double re[RefillBatch::kCapacity], im[RefillBatch::kCapacity];
  for (int i = 0; i < batch.count; ++i) {
    re[i] = recorder.view.centreRe + recorder.columnOffset[batch.x[i]];
    im[i] = recorder.view.centreIm - recorder.rowOffset[batch.y[i]];
  }
  PointValues(recorder.view, re, im, batch.count, recorder.maxIterations, batch.value);
  if (out) out->insert(out->end(), batch.value, batch.value + batch.count);
  recorder.values += static_cast<uint64_t>(batch.count);
}

// The values of the pixels inside the border, in the order of the initial
// picture, at the coordinates that re(x) and im(y) give.
template <typename Re, typename Im>
std::vector<uint8_t> InnerPixelValues(const Recorder& recorder, Re&& re, Im&& im) {
  std::vector<double> reals, imaginaries;
  reals.reserve(kInitialFrameValues);
  imaginaries.reserve(kInitialFrameValues);
  ForEachInnerPixel([&](int16_t x, int16_t y) {
    reals.push_back(re(x));
    imaginaries.push_back(im(y));
  });
  std::vector<uint8_t> values(reals.size());
  PointValues(recorder.view, reals.data(), imaginaries.data(), static_cast<int>(reals.size()),
              recorder.maxIterations, values.data());
  return values;
}

// Deep in the zoom every coordinate is close to the centre's.
double LargestCoordinate(const ZoomView& view) {
  return std::max({std::fabs(view.centreRe), std::fabs(view.centreIm), 1e-3});
}

}  // namespace

int IterationLimitAt(const ZoomView& view, uint32_t step) {
  if (view.maxIterations > 0) return view.maxIterations;
  const double octaves = step * std::log2(kZoomPerStep) + std::log2(3.0 / view.width);
  return 1000 + static_cast<int>(250 * std::max(0.0, octaves));
}

uint32_t PrecisionLimit(const ZoomView& view) {
  // Neighbouring pixels stay at least eight units of the last place apart:
  // closer than that, whole runs of them would share a coordinate.
  const double unit = std::ldexp(LargestCoordinate(view), -52);
  const double spacing = view.width / 320;
  if (spacing <= 8 * unit) return 0;
  return static_cast<uint32_t>(std::log(spacing / (8 * unit)) / std::log(kZoomPerStep));
}

void StartRecorder(Recorder& recorder, const ZoomView& view) {
  recorder.view = view;
  recorder.spacing = view.width / 320;
  for (int x = 0; x < 320; ++x) recorder.columnOffset[x] = (x - 160) * recorder.spacing;
  for (int y = 0; y < 200; ++y) recorder.rowOffset[y] = (y - 100) * recorder.spacing * kRowSpacing;
  recorder.step = 0;
  recorder.maxIterations = IterationLimitAt(view, 0);
  recorder.values = 0;
}

void RecordInitialFrame(Recorder& recorder, FrameBuffer frame, std::vector<uint8_t>* out) {
  const std::vector<uint8_t> values = InnerPixelValues(
      recorder, [&](int x) { return recorder.view.centreRe + recorder.columnOffset[x]; },
      [&](int y) { return recorder.view.centreIm - recorder.rowOffset[y]; });
  size_t next = 0;
  FillInitialFrameFrom(frame, [&](int16_t, int16_t) { return values[next++]; });
  if (out) out->insert(out->end(), values.begin(), values.end());
  recorder.values += values.size();
}

int RecordStep(Recorder& recorder, FrameBuffer frame, uint8_t a, std::vector<uint8_t>* out) {
  ++recorder.step;
  recorder.spacing /= kZoomPerStep;
  recorder.maxIterations = IterationLimitAt(recorder.view, recorder.step);
  StretchFrame(frame, a);
  StretchOffsets<320>(recorder.columnOffset, 160, a, recorder.spacing, true);
  if (a <= 98) StretchOffsets<200>(recorder.rowOffset, 100, a, recorder.spacing * kRowSpacing, a <= 97);
  const uint64_t before = recorder.values;
  RefillInsertedLinesInBatches(frame, a, [&](RefillBatch& batch) { ComputeBatch(recorder, batch, out); });
  return static_cast<int>(recorder.values - before);
}

void AddTrackingError(const Recorder& recorder, TrackingError& error) {
  auto add = [&error](double distance) {
    error.largest = std::max(error.largest, distance);
    error.sum += distance;
    ++error.count;
  };
  for (int x = 0; x < 320; ++x) add(std::fabs(160 + recorder.columnOffset[x] / recorder.spacing - x));
  const double rowSpacing = recorder.spacing * kRowSpacing;
  for (int y = 0; y < 200; ++y) add(std::fabs(100 + recorder.rowOffset[y] / rowSpacing - y));
}

double DifferenceFromIdealRender(const Recorder& recorder, FrameBuffer frame) {
  const std::vector<uint8_t> values = InnerPixelValues(
      recorder, [&](int x) { return recorder.view.centreRe + (x - 160) * recorder.spacing; },
      [&](int y) { return recorder.view.centreIm - (y - 100) * recorder.spacing * kRowSpacing; });
  size_t differing = 0, next = 0;
  ForEachInnerPixel([&](int16_t x, int16_t y) {
    if (values[next++] != PixelAt(frame, x, y)) ++differing;
  });
  return static_cast<double>(differing) / static_cast<double>(values.size());
}

const std::vector<ZoomLocation>& ZoomLocations() {
  // Each checked to keep its detail down to the precision limit.
  static const std::vector<ZoomLocation> locations = {
      {"seahorses", {-0.743643887037151, 0.131825904205330, 3.0}},
      {"minibrot", {-0.7746806106269039, -0.1374168856037867, 3.0}},
      {"dendrite", {-0.10109636384562, 0.95628651080914, 3.0}},
      {"needle", {-1.5436890126920764, 0.0, 3.0}},
  };
  return locations;
}
