// Finding a minibrot from a view: the period of the nearest one by the
// first iteration whose image of the view's disk holds 0, then its nucleus
// (the centre whose orbit returns to 0 after that many steps) by Newton's
// method at the precision its own depth needs.
#include <mpfr.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "deep/deep.h"
#include "platform/progress.h"
#include "frame/frame.h"
#include "platform/runtime.h"

namespace {

// Newton's method settles in about this many steps as a rule.
constexpr int kTypicalNewtonSteps = 8;

// A complex number of MPFR parts.
struct BigComplex {
  mpfr_t re, im;
};
void NewBigComplex(BigComplex& z, mpfr_prec_t bits) {
  mpfr_init2(z.re, bits);
  mpfr_init2(z.im, bits);
  mpfr_set_zero(z.re, 1);
  mpfr_set_zero(z.im, 1);
}
void FreeBigComplex(BigComplex& z) {
  mpfr_clear(z.re);
  mpfr_clear(z.im);
}

// The scratch numbers of one iteration, at the working precision.
struct Scratch {
  mpfr_t a, b, c;
};

// z = z * w (z and w distinct).
void Multiply(BigComplex& z, const BigComplex& w, Scratch& s) {
  mpfr_mul(s.a, z.re, w.re, MPFR_RNDN);
  mpfr_mul(s.b, z.im, w.im, MPFR_RNDN);
  mpfr_mul(s.c, z.re, w.im, MPFR_RNDN);
  mpfr_mul(z.im, z.im, w.re, MPFR_RNDN);
  mpfr_add(z.im, z.im, s.c, MPFR_RNDN);
  mpfr_sub(z.re, s.a, s.b, MPFR_RNDN);
}

// One step of the orbit and of its derivative by c: dz = 2 z dz + 1 first,
// since it needs the old z; then z = z^2 + c.
void Iterate(BigComplex& z, BigComplex& dz, const BigComplex& c, Scratch& s) {
  Multiply(dz, z, s);
  mpfr_mul_2ui(dz.re, dz.re, 1, MPFR_RNDN);
  mpfr_mul_2ui(dz.im, dz.im, 1, MPFR_RNDN);
  mpfr_add_ui(dz.re, dz.re, 1, MPFR_RNDN);
  mpfr_sqr(s.a, z.re, MPFR_RNDN);
  mpfr_sqr(s.b, z.im, MPFR_RNDN);
  mpfr_mul(z.im, z.re, z.im, MPFR_RNDN);
  mpfr_mul_2ui(z.im, z.im, 1, MPFR_RNDN);
  mpfr_add(z.im, z.im, c.im, MPFR_RNDN);
  mpfr_sub(z.re, s.a, s.b, MPFR_RNDN);
  mpfr_add(z.re, z.re, c.re, MPFR_RNDN);
}

// log2 |z|, -inf for 0.
double Log2Abs(const BigComplex& z) {
  mpfr_t r;
  mpfr_init2(r, 64);
  mpfr_hypot(r, z.re, z.im, MPFR_RNDN);
  mpfr_log2(r, r, MPFR_RNDN);
  const double value = mpfr_get_d(r, MPFR_RNDN);
  mpfr_clear(r);
  return value;
}

struct Search {
  mpfr_prec_t bits;
  BigComplex c, z, dz;
  Scratch s;
};
void NewSearch(Search& search, mpfr_prec_t bits) {
  search.bits = bits;
  for (BigComplex* x : {&search.c, &search.z, &search.dz}) NewBigComplex(*x, bits);
  for (mpfr_ptr x : {search.s.a, search.s.b, search.s.c}) mpfr_init2(x, bits);
}
void FreeSearch(Search& search) {
  for (BigComplex* x : {&search.c, &search.z, &search.dz}) FreeBigComplex(*x);
  for (mpfr_ptr x : {search.s.a, search.s.b, search.s.c}) mpfr_clear(x);
}
// More bits for everything; c keeps its value.
void RaisePrecision(Search& search, mpfr_prec_t bits) {
  mpfr_prec_round(search.c.re, bits, MPFR_RNDN);
  mpfr_prec_round(search.c.im, bits, MPFR_RNDN);
  for (BigComplex* x : {&search.z, &search.dz}) {
    mpfr_set_prec(x->re, bits);
    mpfr_set_prec(x->im, bits);
  }
  for (mpfr_ptr x : {search.s.a, search.s.b, search.s.c}) mpfr_set_prec(x, bits);
  search.bits = bits;
}
void RestartOrbit(Search& search) {
  for (BigComplex* x : {&search.z, &search.dz}) {
    mpfr_set_zero(x->re, 1);
    mpfr_set_zero(x->im, 1);
  }
}

// An orbit within this distance of where it was a cycle before, its
// derivative's magnitude too (in log2), has settled on that cycle.
constexpr double kSettled = 0x1p-40;
// A minibrot of period p is no smaller than about 2^-(4 p) of the set's
// width (each 2 z_i in the estimate is below 4); a size far below is no
// nucleus's.
constexpr double kMinibrotOctavesPerPeriod = 8;
// A component whose nucleus lies within 2^this of its size from a root of
// a divisor of its period is a bulb on that period's component.
constexpr double kBulbOctaves = 4;
// Newton's method is given up once it wanders this many octaves beyond the
// view's width from its centre.
constexpr double kFarthestNewtonOctaves = 2;
// A search forecast past kLongWorkSeconds says so once it has run this long.
constexpr double kSearchPacingSeconds = 0.5;

// The walk along the centre's orbit that proposes periods: every n at which
// |z_n| is the least so far and the image of the disk around the centre of
// radius 2^log2Radius holds 0, to first order (|z_n| < |dz_n| r). It ends when the orbit escapes,
// settles on a cycle (the test takes the values of that cycle for ever,
// and none passed) or reaches the limit. The orbit is compared with itself
// at the last power of two of its steps (Brent's method).
struct PeriodScan {
  Search search;  // c is the view's centre
  double log2Radius = 0;
  int64_t limit = 0;
  int64_t n = 0;
  bool escaped = false;
  int64_t cycle = 0;  // the period of the cycle the orbit settled on, 0 when it did not
  double savedRe = 0, savedIm = 0, savedLog2Dz = 0;
  int64_t savedAt = 0;
  double leastLog2Z = INFINITY;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  bool paced = false;
};

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The next period proposed, 0 once the orbit has ended, with log2 of the
// distance from the centre at which the first order puts its root.
int64_t NextPeriod(PeriodScan& scan, double& log2Root) {
  Search& search = scan.search;
  while (!scan.escaped && scan.cycle == 0 && scan.n < scan.limit) {
    const int64_t n = ++scan.n;
    Iterate(search.z, search.dz, search.c, search.s);
    const double log2Z = Log2Abs(search.z), log2Dz = Log2Abs(search.dz);
    if (log2Z > 1) {
      scan.escaped = true;
      break;
    }
    const double re = mpfr_get_d(search.z.re, MPFR_RNDN), im = mpfr_get_d(search.z.im, MPFR_RNDN);
    if (scan.savedAt > 0 && std::fabs(re - scan.savedRe) + std::fabs(im - scan.savedIm) < kSettled &&
        std::fabs(log2Dz - scan.savedLog2Dz) < kSettled)
      scan.cycle = n - scan.savedAt;
    if ((n & (n - 1)) == 0) scan.savedRe = re, scan.savedIm = im, scan.savedLog2Dz = log2Dz, scan.savedAt = n;
    if (!scan.paced && n % 4096 == 0 && SecondsSince(scan.start) >= kSearchPacingSeconds) {
      scan.paced = true;
      const double most = SecondsSince(scan.start) * static_cast<double>(scan.limit) / static_cast<double>(n);
      if (most >= kLongWorkSeconds)
        Explain("--find-minibrot: following the orbit of the view's centre for up to " + std::to_string(scan.limit) +
                " iterations at " + std::to_string(search.bits) +
                " bits, for the period of the nearest minibrot: " + RoughDuration(most) + " at most");
    }
    // A new least |z_n|: the centre lies in the atom domain of period n,
    // whose nucleus is the nearest of that period.
    const bool least = log2Z < scan.leastLog2Z;
    scan.leastLog2Z = std::min(scan.leastLog2Z, log2Z);
    log2Root = log2Z - log2Dz;
    if (least && log2Root < scan.log2Radius) return n;
  }
  return 0;
}

// log2 of the width of the minibrot of this period at its nucleus c: the
// published estimate 1 / |b l^2|, with l the product of 2 z_i and b the sum
// of the inverses of its partial products (i < period). Low precision
// suffices, MPFR only for its exponent range.
double Log2MinibrotSize(Search& search, int64_t period) {
  BigComplex l, b, inverse, twoZ;
  for (BigComplex* x : {&l, &b, &inverse, &twoZ}) NewBigComplex(*x, 64);
  Scratch s;
  for (mpfr_ptr x : {s.a, s.b, s.c}) mpfr_init2(x, 64);
  mpfr_set_ui(l.re, 1, MPFR_RNDN);
  mpfr_set_ui(b.re, 1, MPFR_RNDN);
  RestartOrbit(search);
  for (int64_t i = 1; i < period; ++i) {
    Iterate(search.z, search.dz, search.c, search.s);
    mpfr_mul_2ui(twoZ.re, search.z.re, 1, MPFR_RNDN);
    mpfr_mul_2ui(twoZ.im, search.z.im, 1, MPFR_RNDN);
    Multiply(l, twoZ, s);
    // 1 / l = conj(l) / |l|^2
    mpfr_sqr(s.a, l.re, MPFR_RNDN);
    mpfr_sqr(s.b, l.im, MPFR_RNDN);
    mpfr_add(s.a, s.a, s.b, MPFR_RNDN);
    mpfr_div(inverse.re, l.re, s.a, MPFR_RNDN);
    mpfr_div(inverse.im, l.im, s.a, MPFR_RNDN);
    mpfr_add(b.re, b.re, inverse.re, MPFR_RNDN);  // b + 1 / l: the conjugate's imaginary part is subtracted
    mpfr_sub(b.im, b.im, inverse.im, MPFR_RNDN);
  }
  const double size = -(Log2Abs(b) + 2 * Log2Abs(l));
  for (BigComplex* x : {&l, &b, &inverse, &twoZ}) FreeBigComplex(*x);
  for (mpfr_ptr x : {s.a, s.b, s.c}) mpfr_clear(x);
  return size;
}

// One Newton step c -= f_p(c) / f_p'(c); the step's log2 size, or NaN when
// the derivative vanishes.
double NewtonStep(Search& search, int64_t period) {
  RestartOrbit(search);
  for (int64_t n = 0; n < period; ++n) Iterate(search.z, search.dz, search.c, search.s);
  Scratch& s = search.s;
  BigComplex& z = search.z;
  const BigComplex& d = search.dz;
  // z / d = z conj(d) / |d|^2
  mpfr_sqr(s.a, d.re, MPFR_RNDN);
  mpfr_sqr(s.b, d.im, MPFR_RNDN);
  mpfr_add(s.c, s.a, s.b, MPFR_RNDN);
  if (mpfr_zero_p(s.c)) return NAN;
  mpfr_mul(s.a, z.re, d.re, MPFR_RNDN);
  mpfr_fma(s.a, z.im, d.im, s.a, MPFR_RNDN);
  mpfr_mul(s.b, z.im, d.re, MPFR_RNDN);
  mpfr_fms(s.b, z.re, d.im, s.b, MPFR_RNDN);  // z.re d.im - z.im d.re = -(imaginary part)
  mpfr_div(z.re, s.a, s.c, MPFR_RNDN);
  mpfr_div(z.im, s.b, s.c, MPFR_RNDN);
  mpfr_sub(search.c.re, search.c.re, z.re, MPFR_RNDN);
  mpfr_add(search.c.im, search.c.im, z.im, MPFR_RNDN);
  mpfr_neg(z.im, z.im, MPFR_RNDN);
  return Log2Abs(z);
}

// log2 of the distance of c from the point (re, im), and whether it lies
// within the picture (half its width across, halfHeight up and down).
double Log2Distance(const Search& search, const mpfr_t re, const mpfr_t im, double log2HalfWidth, double log2HalfHeight,
                    bool& inside) {
  BigComplex d;
  NewBigComplex(d, search.bits);
  mpfr_sub(d.re, search.c.re, re, MPFR_RNDN);
  mpfr_sub(d.im, search.c.im, im, MPFR_RNDN);
  const double distance = Log2Abs(d);
  inside = true;
  for (const auto& [part, log2Half] : {std::pair{d.re, log2HalfWidth}, std::pair{d.im, log2HalfHeight}}) {
    if (mpfr_zero_p(part)) continue;
    mpfr_t a;
    mpfr_init2(a, 64);
    mpfr_abs(a, part, MPFR_RNDN);
    mpfr_log2(a, a, MPFR_RNDN);
    if (mpfr_get_d(a, MPFR_RNDN) > log2Half) inside = false;
    mpfr_clear(a);
  }
  FreeBigComplex(d);
  return distance;
}

// A coordinate with this many decimals; "0" for zero, and for a part that
// rounds to zero at those decimals (a nucleus on the real axis).
std::string Decimal(const mpfr_t x, int64_t decimals) {
  if (mpfr_zero_p(x)) return "0";
  char* text = nullptr;
  mpfr_asprintf(&text, "%.*Rf", static_cast<int>(decimals), x);
  std::string digits = text;
  mpfr_free_str(text);
  if (digits.find_first_not_of("-0.") == std::string::npos) return "0";
  return digits;
}

// The view the search starts from, at the precision of its first pixels.
struct From {
  mpfr_t re, im;            // the view's centre
  mpfr_t startRe, startIm;  // where the orbit proposing periods starts, and Newton's method
  double log2Radius;        // of the disk around the start whose image is followed
  double log2Width;
  double log2HalfHeight;
  mpfr_prec_t bits;
};

// Newton's method at this period until a step is below 2^log2Step; false
// when it fails to settle, the derivative vanishes or c wanders far off.
bool Settle(Search& search, int64_t period, double log2Step, const From& from, int& steps) {
  while (steps < kMostNewtonSteps) {
    const double step = NewtonStep(search, period);
    ++steps;
    if (std::isnan(step)) return false;
    bool inside = false;
    if (Log2Distance(search, from.re, from.im, from.log2Width - 1, from.log2HalfHeight, inside) >
        from.log2Width + kFarthestNewtonOctaves)
      return false;
    if (step < log2Step) return true;
  }
  return false;
}

// The least divisor d of period at which the orbit of c is back at 0 to
// within 2^log2Step of c (to first order, |z_d / dz_d|): a nucleus of
// period d is a root for every multiple of d.
int64_t ExactPeriod(Search& search, int64_t period, double log2Step) {
  RestartOrbit(search);
  for (int64_t n = 1; n < period; ++n) {
    Iterate(search.z, search.dz, search.c, search.s);
    if (period % n == 0 && Log2Abs(search.z) - Log2Abs(search.dz) < log2Step) return n;
  }
  return period;
}

// log2 of the least distance, to first order, from c to a root of f_d for
// a proper divisor d of the period: near one, the component of c is a bulb
// of that period's minibrot rather than a minibrot of its own.
double NearestDivisorRoot(Search& search, int64_t period) {
  RestartOrbit(search);
  double nearest = INFINITY;
  for (int64_t n = 1; n < period; ++n) {
    Iterate(search.z, search.dz, search.c, search.s);
    if (period % n == 0) nearest = std::min(nearest, Log2Abs(search.z) - Log2Abs(search.dz));
  }
  return nearest;
}

enum class Verdict { kFound, kOutside, kTooLarge, kBulb, kUnsettled };

struct Candidate {
  Minibrot minibrot;
  double log2Distance = 0;  // of the nucleus from the view's centre
};

// The nucleus that Newton's method finds for this period from the view's
// centre: settled at the first view's pixels, its exact period found, then
// settled again at the pixels of the view that frames it, with the bits
// that view needs.
Verdict RefineCandidate(const From& from, int64_t period, Candidate& found) {
  Search search;
  NewSearch(search, from.bits);
  mpfr_set(search.c.re, from.startRe, MPFR_RNDN);
  mpfr_set(search.c.im, from.startIm, MPFR_RNDN);
  const double log2FirstSpacing = from.log2Width - std::log2(kFrameWidth);
  int steps = 0;
  Verdict verdict = Verdict::kUnsettled;
  double log2Spacing = log2FirstSpacing;
  int64_t exact = period;
  if (Settle(search, period, log2FirstSpacing - kNewtonSettledOctaves, from, steps)) {
    exact = ExactPeriod(search, period, log2FirstSpacing - kNewtonSettledOctaves / 2);
    verdict = Verdict::kFound;
  }
  // The nucleus to a small share of the pixels of the framing view, or of
  // the first view when that is deeper: more bits (and more steps) when the
  // framing view is the deeper.
  for (bool raised = true; verdict == Verdict::kFound && raised;) {
    log2Spacing = std::min(Log2MinibrotSize(search, exact) + std::log2(kMinibrotFraming), from.log2Width) -
                  std::log2(kFrameWidth);
    const auto needed = static_cast<mpfr_prec_t>(ReferencePrecisionBits(std::log2(3.0 / kFrameWidth) - log2Spacing) +
                                                 kMinibrotSpareBits);
    if (Log2MinibrotSize(search, exact) < -kMinibrotOctavesPerPeriod * static_cast<double>(exact) - 16) {
      verdict = Verdict::kUnsettled;  // no minibrot of that period is so small: Newton found no nucleus
      break;
    }
    raised = needed > search.bits;
    if (raised) RaisePrecision(search, needed);
    if (!Settle(search, exact, log2Spacing - kNewtonSettledOctaves, from, steps)) verdict = Verdict::kUnsettled;
  }
  found = Candidate{};
  found.minibrot.period = exact;
  if (verdict == Verdict::kFound) {
    found.minibrot.log2Size = Log2MinibrotSize(search, exact);
    bool inside = false;
    found.log2Distance = Log2Distance(search, from.re, from.im, from.log2Width - 1, from.log2HalfHeight, inside);
    if (!inside) verdict = Verdict::kOutside;
    else if (NearestDivisorRoot(search, exact) < found.minibrot.log2Size + kBulbOctaves) verdict = Verdict::kBulb;
    else if (found.minibrot.log2Size + std::log2(kMinibrotFraming) > from.log2Width - kFewestMinibrotOctaves)
      verdict = Verdict::kTooLarge;
  }
  if (verdict != Verdict::kOutside && verdict != Verdict::kUnsettled) {
    const auto decimals = static_cast<int64_t>(std::ceil(-log2Spacing * std::log10(2.0))) + 6;
    found.minibrot.re = Decimal(search.c.re, decimals);
    found.minibrot.im = Decimal(search.c.im, decimals);
    found.minibrot.newtonSteps = steps;
  }
  FreeSearch(search);
  return verdict;
}

// Whether a lies nearer the view's centre than b by more than a pixel of
// the first view, or as near with a lower period.
bool Nearer(const Candidate& a, const Candidate& b, double log2Pixel) {
  const double pa = std::floor(std::exp2(std::min(a.log2Distance - log2Pixel, 30.0)));
  const double pb = std::floor(std::exp2(std::min(b.log2Distance - log2Pixel, 30.0)));
  return pa < pb || (pa == pb && a.minibrot.period < b.minibrot.period);
}

std::string ScanEnd(const PeriodScan& scan) {
  return scan.escaped ? std::string("escapes")
         : scan.cycle
             ? "settles on a cycle of period " + std::to_string(scan.cycle) + " (the centre lies inside the set)"
             : "goes on for all " + std::to_string(scan.limit) + " iterations";
}

// Why the periods tried gave no minibrot to zoom into.
struct Rejections {
  int tried = 0;
  int64_t firstPeriod = 0, lastPeriod = 0;
  int outside = 0, tooLarge = 0, bulbs = 0, unsettled = 0;
  int64_t outsidePeriod = 0, tooLargePeriod = 0, bulbPeriod = 0;
};

std::string RejectionText(const Rejections& r) {
  std::string text = "no minibrot to zoom into within this view: of the " + std::to_string(r.tried) +
                     (r.tried == 1 ? " period" : " periods") + " tried (" + std::to_string(r.firstPeriod) +
                     (r.tried == 1 ? "" : " to " + std::to_string(r.lastPeriod)) + ")";
  std::vector<std::string> parts;
  if (r.outside)
    parts.push_back("the nucleus of " + std::to_string(r.outside) + " (period " + std::to_string(r.outsidePeriod) +
                    (r.outside > 1 ? " and others" : "") + ") lies outside it");
  if (r.tooLarge)
    parts.push_back(std::to_string(r.tooLarge) + " (period " + std::to_string(r.tooLargePeriod) +
                    (r.tooLarge > 1 ? " and others" : "") + ") already fill" + (r.tooLarge > 1 ? "" : "s") +
                    " the view");
  if (r.bulbs)
    parts.push_back(std::to_string(r.bulbs) + " (period " + std::to_string(r.bulbPeriod) +
                    (r.bulbs > 1 ? " and others" : "") + ") " + (r.bulbs > 1 ? "are bulbs" : "is a bulb") +
                    " of a larger minibrot");
  if (r.unsettled) parts.push_back("Newton's method did not settle on a nucleus for " + std::to_string(r.unsettled));
  for (size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? ", " : i + 1 == parts.size() ? " and " : ", ") + parts[i];
  return text;
}

// What the searches from the view's points found, and why the periods they
// proposed gave no minibrot.
struct Outcome {
  Candidate best;
  // Where there is no other, the nearest of the bulbs and of those too
  // large to zoom into.
  Candidate bulb, large;
  bool any = false;
  Rejections rejected;
  bool forecast = false;
};

// The periods proposed by the orbit of from.start, each refined by
// Newton's method from there; false when the orbit proposed none (why is
// in the scan).
bool SearchFrom(const From& from, const MinibrotView& view, PeriodScan& scan, Outcome& outcome) {
  NewSearch(scan.search, from.bits);
  mpfr_set(scan.search.c.re, from.startRe, MPFR_RNDN);
  mpfr_set(scan.search.c.im, from.startIm, MPFR_RNDN);
  scan.log2Radius = from.log2Radius;
  scan.limit = view.limit;
  // The periods proposed, in order; past the first, the scan goes on a
  // while for the smaller atom domains around the start, whose nuclei lie
  // nearer.
  std::vector<int64_t> proposed;
  double log2Root = 0;
  for (int64_t period; (period = NextPeriod(scan, log2Root)) > 0;) {
    if (proposed.empty())
      scan.limit = std::min(scan.limit, std::max(kMinibrotScanPastFirst * period, kMinibrotShortestScan));
    proposed.push_back(period);
  }
  if (proposed.size() > static_cast<size_t>(kMostMinibrotCandidates)) proposed.resize(kMostMinibrotCandidates);
  const double log2Pixel = view.log2Width - std::log2(kFrameWidth);
  const double iterationSeconds = SecondsSince(scan.start) / static_cast<double>(std::max<int64_t>(scan.n, 1));
  Rejections& rejected = outcome.rejected;
  for (const int64_t period : proposed) {
    // A Newton step follows the orbit for one period, and the size estimate
    // for another, at about the cost of the scan's iterations.
    const double newtonStep = 2 * iterationSeconds * static_cast<double>(period);
    if (!outcome.forecast && kTypicalNewtonSteps * newtonStep >= kLongWorkSeconds) {
      outcome.forecast = true;
      Explain("--find-minibrot: refining the nucleus of the period-" + std::to_string(period) +
              " minibrot by Newton's method: " + RoughDuration(newtonStep) + " a step, " +
              std::to_string(kTypicalNewtonSteps) + " steps or so (at most " + std::to_string(kMostNewtonSteps) +
              "), longer where it needs more precision");
    }
    Candidate candidate;
    const Verdict verdict = RefineCandidate(from, period, candidate);
    rejected.firstPeriod = rejected.tried++ == 0 ? period : std::min(rejected.firstPeriod, period);
    rejected.lastPeriod = std::max(rejected.lastPeriod, period);
    switch (verdict) {
      case Verdict::kFound:
        if (!outcome.any || Nearer(candidate, outcome.best, log2Pixel)) outcome.best = candidate;
        outcome.any = true;
        break;
      case Verdict::kOutside:
        if (rejected.outside++ == 0) rejected.outsidePeriod = candidate.minibrot.period;
        break;
      case Verdict::kTooLarge:
        if (rejected.tooLarge++ == 0) rejected.tooLargePeriod = candidate.minibrot.period;
        if (rejected.tooLarge == 1 || Nearer(candidate, outcome.large, log2Pixel)) outcome.large = candidate;
        break;
      case Verdict::kBulb:
        if (rejected.bulbs++ == 0) rejected.bulbPeriod = candidate.minibrot.period;
        if (rejected.bulbs == 1 || Nearer(candidate, outcome.bulb, log2Pixel)) outcome.bulb = candidate;
        break;
      case Verdict::kUnsettled: ++rejected.unsettled; break;
    }
  }
  FreeSearch(scan.search);
  return !proposed.empty();
}

}  // namespace

bool FindMinibrotFrom(const MinibrotView& view, Minibrot& found, std::string& error) {
  From from;
  from.bits = static_cast<mpfr_prec_t>(ReferencePrecisionBits(view.log2Zoom) + kMinibrotSpareBits);
  from.log2Width = view.log2Width;
  from.log2HalfHeight = view.log2Width - 1 + std::log2(view.heightShare);
  for (mpfr_ptr x : {from.re, from.im, from.startRe, from.startIm}) mpfr_init2(x, from.bits);
  mpfr_strtofr(from.re, view.re.c_str(), nullptr, 10, MPFR_RNDN);
  mpfr_strtofr(from.im, view.im.c_str(), nullptr, 10, MPFR_RNDN);
  mpfr_set(from.startRe, from.re, MPFR_RNDN);
  mpfr_set(from.startIm, from.im, MPFR_RNDN);
  // From the centre, a disk that holds the whole picture, corners too.
  from.log2Radius = view.log2Width - 1 + 0.5 * std::log2(1 + view.heightShare * view.heightShare);
  Outcome outcome;
  PeriodScan centre;
  const bool proposed = SearchFrom(from, view, centre, outcome);
  // Where the centre's atom domains give no minibrot to zoom into (it lies
  // in a large one, or their nuclei lie outside), the points halfway to the
  // picture's sides and corners are searched too, each for its quarter.
  from.log2Radius -= 1;
  for (int corner = 0; corner < 9 && !outcome.any; ++corner) {
    const int x = corner % 3 - 1, y = corner / 3 - 1;
    if (x == 0 && y == 0) continue;
    mpfr_set_d(from.startRe, x * 0.25, MPFR_RNDN);
    mpfr_set_d(from.startIm, y * 0.25 * view.heightShare, MPFR_RNDN);
    const auto exponent = static_cast<long>(std::floor(view.log2Width));
    const double scale = std::exp2(view.log2Width - static_cast<double>(exponent));
    mpfr_mul_d(from.startRe, from.startRe, scale, MPFR_RNDN);
    mpfr_mul_d(from.startIm, from.startIm, scale, MPFR_RNDN);
    mpfr_mul_2si(from.startRe, from.startRe, exponent, MPFR_RNDN);
    mpfr_mul_2si(from.startIm, from.startIm, exponent, MPFR_RNDN);
    mpfr_add(from.startRe, from.startRe, from.re, MPFR_RNDN);
    mpfr_add(from.startIm, from.startIm, from.im, MPFR_RNDN);
    PeriodScan around;
    SearchFrom(from, view, around, outcome);
  }
  found = Minibrot{};
  if (!outcome.any && (outcome.rejected.bulbs > 0 || outcome.rejected.tooLarge > 0)) {
    const bool both = outcome.rejected.bulbs > 0 && outcome.rejected.tooLarge > 0;
    outcome.best = outcome.rejected.bulbs == 0 || (both && Nearer(outcome.large, outcome.bulb, -INFINITY))
                       ? outcome.large
                       : outcome.bulb;
    outcome.any = true;
  }
  if (outcome.any) found = outcome.best.minibrot;
  else if (!proposed && outcome.rejected.tried == 0)
    error = "no minibrot near this view: the orbit of its centre " + ScanEnd(centre) +
            " before any of its disk returns to 0";
  else error = RejectionText(outcome.rejected);
  for (mpfr_ptr x : {from.re, from.im, from.startRe, from.startIm}) mpfr_clear(x);
  return outcome.any;
}
