// A pixel's orbit as an offset z from the reference: its point of the
// plane is Z_m + z, and
//   z <- (2 Z_m + z) z + c
// keeps it exactly, whatever the size of z. Where the orbit comes nearer 0
// than its offset (|Z_m + z| < |z|), or the reference ends, the offset
// starts over from the reference's start: z <- Z_m + z, m <- 0. Then z
// never grows large beside the reference, so one reference serves every
// pixel without the glitches of a reference left behind.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "recorder/deep.h"
#include "recorder/workers.h"

namespace {

template <typename Real>
Real RealFrom(double x);
template <>
double RealFrom<double>(double x) {
  return x;
}
template <>
ExtReal RealFrom<ExtReal>(double x) {
  return ExtFromDouble(x);
}

// An orbit is inside the set when it comes back to a point it passed, to
// this share of its distance from 0 (squared), and the way between was
// attracting: the derivative of the orbit over it shrinks. Near the
// centre's orbit every pixel's orbit nearly repeats for a long time (the
// centre may be preperiodic); those stretches are repelling, and points
// that merely linger do not return this close.
constexpr double kRepeatTolerance = 0x1p-88;

// The size of the orbit's derivative, |dz_n / dz_k| since the saved point:
// a product of factors up to 4 (|2 W| with |W| <= 2) and of approximation
// steps' |A|, kept as a double with its own exponent that is renormalised
// only now and then.
struct Slope {
  double mantissa = 1;
  int64_t exponent = 0;
  void Times(double factor) {
    mantissa *= factor;
    if (mantissa > 0x1p500 || mantissa < 0x1p-500) {
      int shift = 0;
      mantissa = std::frexp(mantissa, &shift);
      exponent += shift;
    }
  }
  void Times(ExtReal factor) {
    Times(factor.mantissa);
    exponent += factor.exponent;
  }
  bool Shrinks() const { return mantissa == 0 || exponent + BinaryExponent(mantissa) < 0; }
};

template <typename Complex, typename Real>
struct PixelOrbit {
  const Complex* reference;
  int64_t length;
  const BlaTable<Complex, Real>* table;  // null: every iteration in full
  bool periodicity;
};

// The largest table step usable from iteration m at iteration n, or -1.
template <typename Complex, typename Real>
int UsableLevel(const BlaTable<Complex, Real>& table, int64_t m, int64_t n, int64_t maxIterations, Real size) {
  const int64_t i = m - 1;
  int best = -1;
  for (int j = 0; j < static_cast<int>(table.levels.size()); ++j) {
    if ((i & ((int64_t{1} << j) - 1)) != 0 || (i >> j) >= static_cast<int64_t>(table.levels[j].size())) break;
    if (n + (int64_t{1} << j) > maxIterations) break;
    const Real radius = table.levels[j][static_cast<size_t>(i >> j)].radius;
    // Radii shrink from one level to the next: the first that fails ends it.
    if (!(size < radius * radius)) break;
    best = j;
  }
  return best;
}

template <typename Complex, typename Real>
int64_t EscapeCount(const PixelOrbit<Complex, Real>& p, Complex c, int64_t maxIterations, DeepCounters& counters) {
  const Real four = RealFrom<Real>(4);
  const Real two = RealFrom<Real>(2);
  const Real repeatTolerance = RealFrom<Real>(kRepeatTolerance);
  Complex z{};
  // Brent's cycle check: one point, renewed at doubling counts, with the
  // squared derivative of the orbit since then.
  Complex saved{};
  Slope slope;
  int64_t m = 0, n = 0, nextSave = 1;
  while (n < maxIterations) {
    const Complex w = p.reference[m] + z;
    const Real size = Norm(w);
    if (size > four) return n;
    if (p.periodicity && n > 0) {
      if (n >= nextSave) {
        saved = w;
        slope = Slope{};
        nextSave = 2 * n;
      } else if (Norm(w - saved) < size * repeatTolerance && slope.Shrinks()) {
        ++counters.periodic;
        return maxIterations;
      }
    }
    const bool atEnd = m == p.length - 1;
    if (atEnd || size < Norm(z)) {
      ++(atEnd ? counters.endRebases : counters.rebases);
      z = w;
      m = 0;
    }
    if (p.table && m > 0) {
      const int level = UsableLevel(*p.table, m, n, maxIterations, Norm(z));
      if (level >= 0) {
        const auto& step = p.table->levels[static_cast<size_t>(level)][static_cast<size_t>((m - 1) >> level)];
        z = step.a * z + step.b * c;
        if (p.periodicity) slope.Times(Magnitude(step.a));
        m += int64_t{1} << level;
        n += int64_t{1} << level;
        ++counters.blaSteps;
        counters.skippedIterations += uint64_t{1} << level;
        continue;
      }
    }
    z = (Twice(p.reference[m]) + z) * z + c;
    if (p.periodicity) slope.Times(Sqrt(size) * two);
    ++m;
    ++n;
    ++counters.perturbationSteps;
  }
  return maxIterations;
}

int64_t CountOne(const DeepEngine& e, ExtComplex offset, int64_t maxIterations, DeepCounters& counters) {
  const int64_t length = static_cast<int64_t>(e.reference.orbit.size());
  const bool bla = e.settings.useBla;
  if (e.shallow) {
    const PixelOrbit<DoubleComplex, double> p{e.reference.orbit.data(), length, bla ? &e.shallowTable : nullptr,
                                              e.settings.periodicity};
    return EscapeCount(p, ToDoubleComplex(offset), maxIterations, counters);
  }
  const PixelOrbit<ExtComplex, ExtReal> p{e.reference.extended.data(), length, bla ? &e.deepTable : nullptr,
                                          e.settings.periodicity};
  return EscapeCount(p, offset, maxIterations, counters);
}

// Tables built for offsets this much larger than today's give away too many
// skips: they are built anew.
constexpr int64_t kTableRebuildBits = 16;

}  // namespace

void DeepCounters::Add(const DeepCounters& other) {
  perturbationSteps += other.perturbationSteps;
  blaSteps += other.blaSteps;
  skippedIterations += other.skippedIterations;
  rebases += other.rebases;
  endRebases += other.endRebases;
  periodic += other.periodic;
}

bool StartDeepEngine(DeepEngine& engine, const std::string& re, const std::string& im, int64_t precisionBits,
                     const DeepSettings& settings, std::string& error) {
  engine.settings = settings;
  engine.deepTable.levels.clear();
  engine.shallowTable.levels.clear();
  engine.tableOffset = {};
  engine.tableLength = 0;
  return StartReferenceOrbit(engine.reference, re, im, precisionBits, error);
}

void FreeDeepEngine(DeepEngine& engine) {
  FreeReferenceOrbit(engine.reference);
  engine.deepTable.levels.clear();
  engine.shallowTable.levels.clear();
}

void PrepareDeepEngine(DeepEngine& engine, int64_t maxIterations, ExtReal smallestOffset, ExtReal largestOffset) {
  ExtendReferenceOrbit(engine.reference, maxIterations + 1);
  const bool shallow = !(smallestOffset < kSmallestShallowOffset);
  const int64_t length = static_cast<int64_t>(engine.reference.orbit.size());
  const bool stale = engine.tableLength != length || engine.tableOffset < largestOffset ||
                     largestOffset.exponent + kTableRebuildBits < engine.tableOffset.exponent;
  if (engine.settings.useBla && stale) {
    BuildBlaTable(engine.reference, largestOffset, engine.settings.blaTolerance, engine.deepTable);
    engine.shallowTable.levels.clear();
    engine.tableOffset = largestOffset;
    engine.tableLength = length;
  }
  if (engine.settings.useBla && shallow && engine.shallowTable.levels.empty())
    ShallowCopyOfBlaTable(engine.deepTable, engine.shallowTable);
  engine.shallow = shallow;
}

int64_t DeepEscapeCount(const DeepEngine& engine, ExtComplex offset, int64_t maxIterations, DeepCounters* counters) {
  DeepCounters local;
  const int64_t n = CountOne(engine, offset, maxIterations, local);
  if (counters) counters->Add(local);
  return n;
}

void DeepPointValues(const DeepEngine& engine, const ExtComplex* offsets, int count, int64_t maxIterations,
                     uint8_t* values, DeepCounters* counters) {
  std::mutex lock;
  // One pixel a task: their costs differ by orders of magnitude.
  ParallelFor(count, [&](int i) {
    DeepCounters local;
    const int64_t n = CountOne(engine, offsets[i], maxIterations, local);
    values[i] = n >= maxIterations ? 0 : static_cast<uint8_t>(1 + n % 255);
    if (counters) {
      std::lock_guard<std::mutex> hold(lock);
      counters->Add(local);
    }
  });
}
