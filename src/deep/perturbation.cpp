// A pixel's orbit as an offset z from the reference: its point of the
// plane is Z_m + z, and
//   z <- (2 Z_m + z) z + c
// keeps it exactly, whatever the size of z. Where the orbit comes nearer 0
// than its offset (|Z_m + z| < |z|), or the reference ends, the offset
// starts over from the reference's start: z <- Z_m + z, m <- 0. Then z
// never grows large beside the reference, so one reference serves every
// pixel without the glitches of a reference left behind.
#include <algorithm>
#include <bit>
#include <cmath>
#include <mutex>
#include <type_traits>

#include "deep/deep.h"
#include "frame/frame.h"
#include "platform/workers.h"

namespace {

template <typename Real>
Real RealFrom(double x);
template <>
double RealFrom<double>(double x) {
  return x;
}
template <>
long double RealFrom<long double>(double x) {
  return x;
}
template <>
ExtReal RealFrom<ExtReal>(double x) {
  return ExtFromDouble(x);
}

// The three number forms of a pixel's orbit: doubles while the offsets fit
// them, the x87 long double below that as far as its exponent reaches, and
// the extended form beyond. The long form reads the reference in the deep form
// and the deep table as it goes, converting each point and coefficient it takes.
struct DoubleForm {
  using Complex = DoubleComplex;
  using Real = double;
  using Table = ShallowBlaTable;
};
struct LongForm {
  using Complex = LongComplex;
  using Real = long double;
  using Table = DeepBlaTable;
};
struct ExtForm {
  using Complex = ExtComplex;
  using Real = ExtReal;
  using Table = DeepBlaTable;
};

inline DoubleComplex Take(DoubleForm, DoubleComplex z) { return z; }
inline ExtComplex Take(ExtForm, ExtComplex z) { return z; }
inline LongComplex Take(LongForm, ExtComplex z) { return ToLongComplex(z); }

// The squared size of an offset as the table's radii are kept.
inline double ReachKey(double x) { return x; }
inline ExtReal ReachKey(ExtReal x) { return x; }
inline ExtReal ReachKey(long double x) {
  if (x == 0) return {};
  const int64_t e = LongBinaryExponent(x);
  return {static_cast<double>(x * LongPowerOfTwo(-e)), e};
}

inline DoubleComplex ToDoubleComplex(DoubleComplex z) { return z; }
inline DoubleComplex ToDoubleComplex(LongComplex z) { return {static_cast<double>(z.re), static_cast<double>(z.im)}; }
inline void FromDoubles(DoubleComplex z, DoubleComplex& to) { to = z; }
inline void FromDoubles(DoubleComplex z, ExtComplex& to) { to = ExtFromDoubles(z.re, z.im); }
inline void FromDoubles(DoubleComplex z, LongComplex& to) { to = {z.re, z.im}; }

// An orbit is inside the set when, where it passes near 0 (within four
// times its offset from the centre's orbit, at the scale of the pixel's own
// detail), it comes back to where it started over
// before, to this share of its size (squared), and the way between was
// attracting: the derivative of the orbit over it shrank. Elsewhere on the
// way a pixel's orbit shadows the centre's, to within far less than its own
// size, for a long time, past minibrots whose cycles attract: a pixel
// outside them would be taken for one inside. Near 0, at their nucleus,
// the orbits of pixels outside move off at their own scale.
constexpr double kRepeatTolerance = 0x1p-88;

// The squared size of the orbit's derivative, |dz_n / dz_k|^2 since the
// saved point: a product of factors up to 16 (|2 W|^2 with |W| <= 2) and of
// approximation steps' |A|^2, kept as a double with its own exponent that
// is renormalised only now and then. A factor too large for a double makes
// it infinite, which only hides a cycle until the next saved point.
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
  void Times(long double factor) {
    if (factor > 0x1p-1000L && factor < 0x1p1000L) return Times(static_cast<double>(factor));
    if (factor == 0) return Times(0.0);
    const int64_t e = LongBinaryExponent(factor);
    Times(static_cast<double>(factor * LongPowerOfTwo(-e)));
    exponent += e;
  }
  bool Shrinks() const { return mantissa == 0 || exponent + BinaryExponent(mantissa) < 0; }
};

template <typename Form>
struct PixelOrbit {
  const ReferenceOrbit* reference;
  const DoubleComplex* shallowReference;  // its points as doubles
  int64_t length;
  const typename Form::Table* table;  // null: every iteration in full
  bool periodicity;
  const double* singleRadius;  // the deep table's (null: none)
  int64_t singles;
};

template <typename Form>
typename Form::Complex PointAt(const PixelOrbit<Form>& p, int64_t m) {
  if constexpr (std::is_same_v<Form, LongForm>) {
    // The double is the same point wherever it is a normal number.
    const DoubleComplex d = p.shallowReference[m];
    if (std::fabs(d.re) + std::fabs(d.im) > 0x1p-900) return {d.re, d.im};
  }
  if constexpr (std::is_same_v<Form, DoubleForm>) return p.shallowReference[m];
  else return Take(Form{}, ReferencePointAt(*p.reference, m));
}

// Brent's cycle check: one point, renewed at doubling counts, with the
// squared derivative of the orbit since then.
template <typename Complex>
struct CycleCheck {
  Complex saved{};
  Slope slope;
  int64_t nextSave = 1;
};

// Returns true when the orbit at iteration n, at w of squared size size,
// has come back to its saved point.
template <typename Complex, typename Real>
bool Repeats(CycleCheck<Complex>& check, Complex w, Real size, int64_t n) {
  if (n >= check.nextSave) {
    check.saved = w;
    check.slope = Slope{};
    check.nextSave = 2 * n;
    return false;
  }
  return Norm(w - check.saved) < size * RealFrom<Real>(kRepeatTolerance) && check.slope.Shrinks();
}

// Offsets far above the smallest double (|z| >= 2^-500) are iterated as
// doubles even deep in a zoom: the pixel's own offset c, below 2^-950 there,
// then adds nothing their 53 bits hold, and the reference's points below
// the smallest double add nothing either.
constexpr double kShallowNorm = 0x1p-1000;

// A single step's squared radius, as the deep table's was made: in doubles
// for the table in doubles, from the radius as a double for the deep one
// wherever that holds it. Squared in doubles, the radii also round as the
// deep squares do wherever an offset tested in doubles, above 2^-1000, can
// lie below them.
inline double SingleStepReach(const ShallowBlaTable&, const double* radius, int64_t i) { return radius[i] * radius[i]; }
inline ExtReal SingleStepReach(const DeepBlaTable& table, const double* radius, int64_t i) {
  const double r = radius[i];
  // A square among the normal doubles rounds as the deep one does.
  if (r >= 0x1p-511) {
    const uint64_t bits = BitsOf(r * r);
    return {DoubleOfBits((bits & ~(uint64_t{0x7FF} << 52)) | (uint64_t{1023} << 52)),
            static_cast<int64_t>(bits >> 52) - 1023};
  }
  if (r <= kSmallestNormalRadius && !table.tinySingleReach.empty()) {
    const auto& tiny = table.tinySingleReach;
    const auto found = std::lower_bound(
        tiny.begin(), tiny.end(), i, [](const TinySingleReach<ExtReal>& t, int64_t index) { return t.index < index; });
    if (found != tiny.end() && found->index == i) return found->reach;
  }
  const ExtReal e = ExtOfDouble(r);
  return e * e;
}

// Plain perturbation steps in doubles, from m, while nothing else is due:
// no escape, no start over, no approximation step, no offset below
// kShallowNorm, no pass near 0 to check for a cycle. The same arithmetic as
// a step of the full loop, with its tests on what one step can change.
template <typename Form, typename Complex>
void RunInDoubles(const PixelOrbit<Form>& p, Complex c, int64_t maxIterations, Complex& z, int64_t& m, int64_t& n,
                  Slope& slope, DeepCounters& counters) {
  const DoubleComplex* reference = p.shallowReference;
  const double* radius = p.singleRadius;
  const DoubleComplex cd = ToDoubleComplex(c);
  DoubleComplex zd = ToDoubleComplex(z);
  // Kept in locals: through the references they would go to memory and
  // back on every step.
  int64_t k = m, count = n;
  uint64_t steps = 0;
  Slope shrink = slope;
  const int64_t last = p.length - 1;
  const bool periodicity = p.periodicity;
  double size = Norm(reference[k] + zd);
  for (;;) {
    zd = (Twice(reference[k]) + zd) * zd + cd;
    if (periodicity) shrink.Times(size * 4);
    ++k;
    ++count;
    ++steps;
    size = Norm(reference[k] + zd);
    const double offset = Norm(zd);
    if (count >= maxIterations || size > 4 || k == last || size < offset || offset < kShallowNorm ||
        (radius && offset < radius[k - 1] * radius[k - 1]) || (periodicity && size < 16 * offset))
      break;
  }
  m = k;
  n = count;
  slope = shrink;
  counters.perturbationSteps += steps;
  FromDoubles(zd, z);
}

// The largest table step usable from iteration m at iteration n, or -1.
// Usable is a matter of degree: a step usable at one level is usable at
// every level below it (alignment, length and radius all shrink), so the
// levels are searched by halving, each look a likely cache miss.
template <typename Form, typename Real>
int UsableLevel(const PixelOrbit<Form>& p, int64_t m, int64_t n, int64_t maxIterations, Real size) {
  const typename Form::Table& table = *p.table;
  const int64_t i = m - 1;
  if (table.reach.empty() || i >= p.singles || n + 1 > maxIterations ||
      !(size < SingleStepReach(table, p.singleRadius, i)))
    return -1;
  auto usable = [&](int j) {
    const auto& reach = table.reach[static_cast<size_t>(j)];
    return (i & ((int64_t{1} << j) - 1)) == 0 && (i >> j) < static_cast<int64_t>(reach.size()) &&
           n + (int64_t{1} << j) <= maxIterations && size < reach[static_cast<size_t>(i >> j)];
  };
  // No step longer than the alignment of i starts there.
  const int aligned = i == 0 ? 63 : std::countr_zero(static_cast<uint64_t>(i));
  int low = 0, high = std::min(static_cast<int>(table.reach.size()) - 1, aligned);  // usable(low); answer in low..high
  while (low < high) {
    const int middle = (low + high + 1) / 2;
    if (usable(middle)) low = middle;
    else high = middle - 1;
  }
  return low;
}

inline DoubleComplex AsDoubles(DoubleComplex z) { return z; }
template <typename Complex>
DoubleComplex AsDoubles(Complex z) {
  return ToDoubleComplex(z);
}

// The count, and the orbit's point where it left the circle of radius 2
// (in escaped, when given) for the smooth count.
template <typename Form>
int64_t EscapeCount(const PixelOrbit<Form>& p, typename Form::Complex c, int64_t maxIterations, DeepCounters& counters,
                    DoubleComplex* escaped) {
  using Complex = typename Form::Complex;
  using Real = typename Form::Real;
  const Real four = RealFrom<Real>(4);
  const Real sixteen = RealFrom<Real>(16);
  Complex z{};
  CycleCheck<Complex> check;
  int64_t m = 0, n = 0;
  while (n < maxIterations) {
    const Complex w = PointAt(p, m) + z;
    const Real size = Norm(w);
    if (size > four) {
      if (escaped) *escaped = AsDoubles(w);
      return n;
    }
    const bool atEnd = m == p.length - 1;
    const Real offset = Norm(z);
    const bool nearZero = size < offset * sixteen;
    if (atEnd || size < offset) {
      ++(atEnd ? counters.endRebases : counters.rebases);
      z = w;
      m = 0;
    }
    if (p.periodicity && nearZero && n > 0 && Repeats(check, w, size, n)) {
      ++counters.periodic;
      return maxIterations;
    }
    if (p.table && m > 0) {
      const int level = UsableLevel(p, m, n, maxIterations, ReachKey(Norm(z)));
      if (level == 0) {
        const Complex a = Twice(PointAt(p, m));
        z = a * z + c;
        if (p.periodicity) check.slope.Times(Norm(a));
      } else if (level > 0) {
        const auto& step = p.table->levels[static_cast<size_t>(level)][static_cast<size_t>((m - 1) >> level)];
        z = Take(Form{}, step.a) * z + Take(Form{}, step.b) * c;
        if (p.periodicity) check.slope.Times(Norm(step.a));
      }
      if (level >= 0) {
        m += int64_t{1} << level;
        n += int64_t{1} << level;
        ++counters.blaSteps;
        counters.skippedIterations += uint64_t{1} << level;
        continue;
      }
    }
    if (!(Norm(z) < RealFrom<Real>(kShallowNorm))) {
      RunInDoubles(p, c, maxIterations, z, m, n, check.slope, counters);
      continue;
    }
    z = (Twice(PointAt(p, m)) + z) * z + c;
    if (p.periodicity) check.slope.Times(size * four);
    ++m;
    ++n;
    ++counters.perturbationSteps;
  }
  return maxIterations;
}

int64_t CountOne(const DeepEngine& e, ExtComplex offset, int64_t maxIterations, DeepCounters& counters,
                 DoubleComplex* escaped = nullptr) {
  const int64_t length = static_cast<int64_t>(e.reference.orbit.size());
  const bool bla = e.settings.useBla;
  const std::vector<double>& radii = e.deepTable.singleRadius;
  const double* radius = bla && !radii.empty() ? radii.data() : nullptr;
  const int64_t singles = radius ? static_cast<int64_t>(radii.size()) : 0;
  const bool periodicity = e.settings.periodicity;
  if (e.shallow) {
    const PixelOrbit<DoubleForm> p{
        &e.reference, e.reference.orbit.data(), length, bla ? &e.shallowTable : nullptr, periodicity, radius, singles};
    return EscapeCount(p, ToDoubleComplex(offset), maxIterations, counters, escaped);
  }
  if (e.longDouble) {
    const PixelOrbit<LongForm> p{
        &e.reference, e.reference.orbit.data(), length, bla ? &e.deepTable : nullptr, periodicity, radius, singles};
    return EscapeCount(p, ToLongComplex(offset), maxIterations, counters, escaped);
  }
  const PixelOrbit<ExtForm> p{
      &e.reference, e.reference.orbit.data(), length, bla ? &e.deepTable : nullptr, periodicity, radius, singles};
  return EscapeCount(p, offset, maxIterations, counters, escaped);
}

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
  engine.deepTable = {};
  engine.shallowTable = {};
  engine.tableOffset = {};
  engine.tableLength = 0;
  return StartReferenceOrbit(engine.reference, re, im, precisionBits, error);
}

void FreeDeepEngine(DeepEngine& engine) {
  FreeReferenceOrbit(engine.reference);
  engine.deepTable = {};
  engine.shallowTable = {};
}

void PrepareDeepEngine(DeepEngine& engine, int64_t maxIterations, ExtReal smallestOffset, ExtReal largestOffset) {
  ExtendReferenceOrbit(engine.reference, maxIterations + 1);
  const bool shallow = !(smallestOffset < kSmallestShallowOffset);
  engine.longDouble = kLongDoubleForm && engine.settings.longDouble && !(smallestOffset < kSmallestLongOffset);
  const int64_t length = static_cast<int64_t>(engine.reference.orbit.size());
  // Radii hold for every offset up to the one they were built for, and
  // depend on it only weakly: the table is built once for the largest.
  const bool stale = engine.tableLength != length || engine.tableOffset < largestOffset;
  if (engine.settings.useBla && stale) {
    BuildBlaTable(engine.reference, largestOffset, engine.settings.blaTolerance, engine.deepTable);
    engine.shallowTable = {};
    engine.tableOffset = largestOffset;
    engine.tableLength = length;
  }
  if (engine.settings.useBla && shallow && engine.shallowTable.levels.empty())
    ConvertBlaTableToDoubles(engine.deepTable, engine.shallowTable);
  // Offsets only shrink in a zoom: once past doubles, the table in doubles
  // serves no more (and is made again from the deep one if it ever does).
  if (!shallow) engine.shallowTable = {};
  engine.shallow = shallow;
}

int64_t DeepEscapeCount(const DeepEngine& engine, ExtComplex offset, int64_t maxIterations, DeepCounters* counters) {
  DeepCounters local;
  const int64_t n = CountOne(engine, offset, maxIterations, local);
  if (counters) counters->Add(local);
  return n;
}

double DeepSmoothCount(const DeepEngine& engine, ExtComplex offset, int64_t maxIterations, DeepCounters* counters) {
  DeepCounters local;
  DoubleComplex escaped;
  const int64_t n = CountOne(engine, offset, maxIterations, local, &escaped);
  if (counters) counters->Add(local);
  if (n >= maxIterations) return -1;
  // Past the circle of radius 2 the orbit is far from the centre's, and
  // doubles hold the point to all the digits the few more squarings need.
  const std::vector<DoubleComplex>& orbit = engine.reference.orbit;
  const DoubleComplex centre = orbit.size() > 1 ? orbit[1] : DoubleComplex{};
  return SmoothEscapeCount(n, escaped, centre + ToDoubleComplex(offset));
}

void DeepSmoothCounts(const DeepEngine& engine, const ExtComplex* offsets, int count, int64_t maxIterations,
                      double* smooth) {
  ParallelFor(count, [&](int i) { smooth[i] = DeepSmoothCount(engine, offsets[i], maxIterations); });
}

double SmoothEscapeCount(int64_t n, DoubleComplex z, DoubleComplex c) {
  const double bailout = kSmoothEscapeRadius * kSmoothEscapeRadius;
  double norm = Norm(z);
  // Outside radius 2 an orbit grows by squaring: a few steps at most, the
  // bound only for a point too far out for any of this to matter.
  for (int k = 0; k < 64 && norm <= bailout; ++k) {
    z = z * z + c;
    ++n;
    norm = Norm(z);
  }
  const double count = static_cast<double>(n) + 1 - std::log2(std::log(norm) / std::log(bailout));
  return std::max(0.0, count);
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

int64_t ReferencePrecisionBits(double log2Zoom) {
  // The pixels of a 320-column view 3 wide, with 64 bits to spare for the
  // rounding of long orbits.
  const double pixelBits = std::max(0.0, log2Zoom) + std::log2(kFrameWidth / 3.0);
  return static_cast<int64_t>(std::ceil(pixelBits)) + 64;
}

size_t ReferenceOrbitBytes(const ReferenceOrbit& reference) {
  return reference.orbit.capacity() * sizeof(DoubleComplex) + reference.tiny.capacity() * sizeof(TinyReferencePoint);
}

size_t DeepBytesPerIteration() {
  // Level j of a table has a step for every 2^j points: the levels above
  // the single steps together have one for every point, and so do their
  // squared radii; the single steps have a radius (in doubles) each. The
  // few points or radii below the normal doubles kept beside are left out.
  const size_t orbit = sizeof(DoubleComplex);
  const size_t deep = sizeof(DeepTableStep) + sizeof(ExtReal) + sizeof(double);
  const size_t shallow = sizeof(BlaCoefficients<DoubleComplex>) + sizeof(double);
  return orbit + deep + shallow;
}
