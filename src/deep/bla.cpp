// The bilinear approximation table over the reference orbit.
//
// One perturbed iteration is z' = 2 Z_m z + z^2 + c. Dropping z^2 leaves
// z' = A z + B c with A = 2 Z_m, B = 1. The dropped square must stay below
// tolerance times the smallest the kept terms can be, |A| |z| - |c|:
//   |z|^2 <= eps (2 |Z_m| |z| - |c|),
// which holds up to the larger root of the quadratic, very nearly
//   R = 2 eps |Z_m| - |c| / (2 |Z_m|).
// Two steps x then y make one: z'' = A_y (A_x z + B_x c) + B_y c, valid while
// z is in x's radius and x's result |A_x| |z| + |B_x| |c| is in y's.
// Escape is only seen between steps, so a step may not pass over a point of
// the reference from which an offset within its radius could leave the
// circle of radius 2: |Z| (1 + 2 eps) > 2.
#include <algorithm>
#include <thread>

#include "deep/deep.h"
#include "platform/workers.h"

namespace {

using DeepStep = BlaStep<ExtComplex, ExtReal>;

constexpr int kChunk = 4096;

// A table made in the background stays off the worker pool, which serves
// the thread that records: the program's first, which makes this value
// before main.
const std::thread::id recordingThread = std::this_thread::get_id();

template <typename Body>
void ForChunks(size_t count, Body&& body) {
  if (std::this_thread::get_id() != recordingThread) {
    for (size_t i = 0; i < count; ++i) body(i);
    return;
  }
  const int chunks = static_cast<int>((count + kChunk - 1) / kChunk);
  ParallelFor(chunks, [&](int chunk) {
    const size_t end = std::min(count, static_cast<size_t>(chunk + 1) * kChunk);
    for (size_t i = static_cast<size_t>(chunk) * kChunk; i < end; ++i) body(i);
  });
}

DeepStep SingleStep(ExtComplex z, ExtReal offset, ExtReal tolerance) {
  const ExtReal size = Magnitude(z);
  DeepStep step{Twice(z), ExtFromDoubles(1, 0), {}};
  if (size.mantissa == 0) return step;
  const ExtReal two = ExtFromDouble(2);
  step.radius = Max({}, two * tolerance * size - offset / (two * size));
  return step;
}

DeepStep Merge(const DeepStep& x, const DeepStep& y, ExtReal offset, bool passable) {
  DeepStep step{y.a * x.a, y.a * x.b + y.b, {}};
  if (x.radius.mantissa == 0 || y.radius.mantissa == 0 || !passable) return step;
  const ExtReal reach = (y.radius - Magnitude(x.b) * offset) / Magnitude(x.a);
  step.radius = Max({}, Min(x.radius, reach));
  return step;
}

template <typename Table>
size_t TableBytes(const Table& table) {
  size_t bytes = 0;
  for (const auto& level : table.levels) bytes += level.capacity() * sizeof(level[0]);
  for (const auto& level : table.reach) bytes += level.capacity() * sizeof(level[0]);
  bytes += table.singleRadius.capacity() * sizeof(double);
  bytes += table.tinySingleReach.capacity() * sizeof(table.tinySingleReach[0]);
  return bytes;
}

}  // namespace

void BuildBlaTable(const ReferenceOrbit& reference, ExtReal largestOffset, double tolerance, DeepBlaTable& table) {
  table.levels.clear();
  table.reach.clear();
  table.singleRadius.clear();
  table.tinySingleReach.clear();
  auto z = [&](size_t m) { return ReferencePointAt(reference, static_cast<int64_t>(m)); };
  // Steps from m = 1 to the last point: no step starts at Z_0 = 0, and none
  // ends past the reference.
  if (reference.orbit.size() < 3) return;
  const ExtReal eps = ExtFromDouble(tolerance);
  std::vector<DeepStep> level(reference.orbit.size() - 2);
  ForChunks(level.size(), [&](size_t i) { level[i] = SingleStep(z(i + 1), largestOffset, eps); });
  table.singleRadius.resize(level.size());
  ForChunks(level.size(), [&](size_t i) { table.singleRadius[i] = ExtToDouble(level[i].radius); });
  for (size_t i = 0; i < level.size(); ++i) {
    const ExtReal r = level[i].radius;
    if (table.singleRadius[i] <= kSmallestNormalRadius && r.mantissa != 0)
      table.tinySingleReach.push_back({static_cast<int64_t>(i), r * r});
  }
  table.levels.emplace_back();
  table.reach.emplace_back();
  const double escapeNorm = 4 / ((1 + 2 * tolerance) * (1 + 2 * tolerance));
  auto passable = [&](size_t m) { return !(ExtFromDouble(escapeNorm) < Norm(z(m))); };
  // Each level is made from the one below as built, with its radii in the
  // deep form, and kept with them as doubles and squared.
  for (size_t length = 2; level.size() >= 2; length *= 2) {
    std::vector<DeepStep> above(level.size() / 2);
    ForChunks(above.size(), [&](size_t k) {
      // The halves meet at Z_(1 + k length + length / 2).
      above[k] = Merge(level[2 * k], level[2 * k + 1], largestOffset, passable(1 + k * length + length / 2));
    });
    level = std::move(above);
    std::vector<DeepTableStep> kept(level.size());
    std::vector<ExtReal> reach(level.size());
    ForChunks(level.size(), [&](size_t i) {
      const DeepStep& step = level[i];
      kept[i] = {step.a, step.b, ExtToDouble(step.radius)};
      reach[i] = step.radius * step.radius;
    });
    table.levels.push_back(std::move(kept));
    table.reach.push_back(std::move(reach));
  }
}

void ConvertBlaTableToDoubles(const DeepBlaTable& deep, ShallowBlaTable& shallow) {
  shallow.levels.resize(deep.levels.size());
  shallow.reach.resize(deep.levels.size());
  // The single steps' coefficients (2 Z_m and 1) always fit, and their
  // radii are the deep table's.
  for (size_t j = 1; j < deep.levels.size(); ++j) {
    const std::vector<DeepTableStep>& from = deep.levels[j];
    std::vector<BlaCoefficients<DoubleComplex>>& to = shallow.levels[j];
    to.resize(from.size());
    shallow.reach[j].resize(from.size());
    ForChunks(from.size(), [&](size_t i) {
      const DeepTableStep& s = from[i];
      // Coefficients near the top of the double range would overflow
      // with the offsets they multiply.
      const bool fits = Magnitude(s.a).exponent < 900 && Magnitude(s.b).exponent < 900;
      const double radius = fits ? s.radius : 0.0;
      to[i] = {ToDoubleComplex(s.a), ToDoubleComplex(s.b)};
      shallow.reach[j][i] = radius * radius;
    });
  }
}

size_t BlaTableBytes(const DeepBlaTable& table) { return TableBytes(table); }
size_t BlaTableBytes(const ShallowBlaTable& table) { return TableBytes(table); }
