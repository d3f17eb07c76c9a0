// Finding a minibrot from a view: the period of the nearest one by the
// first iteration whose image of the view's disk holds 0, then its nucleus
// (the centre whose orbit returns to 0 after that many steps) by Newton's
// method at the precision its own depth needs.
#include <mpfr.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "deep/deep.h"
#include "export/progress.h"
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
// A search forecast past kLongWorkSeconds says so once it has run this long.
constexpr double kSearchPacingSeconds = 0.5;

struct PeriodSearch {
  int64_t period = 0;  // 0: none found
  bool escaped = false;
  int64_t cycle = 0;  // the period of the cycle the orbit settled on, 0 when it did not
  int64_t iterations = 0;
  double seconds = 0;
};

// The first n whose image of the disk around c of radius 2^log2Radius holds
// 0 (to first order: |z_n| < |dz_n| r), unless the orbit escapes, settles on
// a cycle first (the test takes the values of that cycle for ever, and none
// passed), or reaches the limit. The orbit is compared with itself at the
// last power of two of its steps (Brent's method).
PeriodSearch DetectPeriod(Search& search, double log2Radius, int64_t limit) {
  RestartOrbit(search);
  PeriodSearch found;
  const auto start = std::chrono::steady_clock::now();
  auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  bool paced = false;
  double savedRe = 0, savedIm = 0, savedLog2Dz = 0;
  int64_t savedAt = 0;
  for (int64_t n = 1; n <= limit; ++n) {
    Iterate(search.z, search.dz, search.c, search.s);
    const double log2Z = Log2Abs(search.z), log2Dz = Log2Abs(search.dz);
    found.iterations = n;
    if (log2Z < log2Dz + log2Radius) {
      found.period = n;
      break;
    }
    if (log2Z > 1) {
      found.escaped = true;
      break;
    }
    const double re = mpfr_get_d(search.z.re, MPFR_RNDN), im = mpfr_get_d(search.z.im, MPFR_RNDN);
    if (savedAt > 0 && std::fabs(re - savedRe) + std::fabs(im - savedIm) < kSettled &&
        std::fabs(log2Dz - savedLog2Dz) < kSettled) {
      found.cycle = n - savedAt;
      break;
    }
    if ((n & (n - 1)) == 0) savedRe = re, savedIm = im, savedLog2Dz = log2Dz, savedAt = n;
    if (!paced && n % 4096 == 0 && seconds() >= kSearchPacingSeconds) {
      paced = true;
      const double most = seconds() * static_cast<double>(limit) / static_cast<double>(n);
      if (most >= kLongWorkSeconds)
        Explain("--find-minibrot: following the orbit of the view's centre for up to " + std::to_string(limit) +
                " iterations at " + std::to_string(search.bits) +
                " bits, for the period of the nearest minibrot: " + RoughDuration(most) + " at most");
    }
  }
  found.seconds = seconds();
  return found;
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
    mpfr_sub(b.re, b.re, inverse.re, MPFR_RNDN);  // conj: b + conj(l) / |l|^2
    mpfr_add(b.im, b.im, inverse.im, MPFR_RNDN);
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

// log2 of the distance of c from the point (re, im).
double Log2Distance(const Search& search, const mpfr_t re, const mpfr_t im) {
  BigComplex d;
  NewBigComplex(d, search.bits);
  mpfr_sub(d.re, search.c.re, re, MPFR_RNDN);
  mpfr_sub(d.im, search.c.im, im, MPFR_RNDN);
  const double distance = Log2Abs(d);
  FreeBigComplex(d);
  return distance;
}

// A coordinate with this many decimals ("0" for zero).
std::string Decimal(const mpfr_t x, int64_t decimals) {
  if (mpfr_zero_p(x)) return "0";
  char* text = nullptr;
  mpfr_asprintf(&text, "%.*Rf", static_cast<int>(decimals), x);
  std::string digits = text;
  mpfr_free_str(text);
  return digits;
}

}  // namespace

bool FindMinibrotFrom(const MinibrotView& view, Minibrot& found, std::string& error) {
  const double log2Width = view.log2Width;
  mpfr_prec_t bits = static_cast<mpfr_prec_t>(ReferencePrecisionBits(view.log2Zoom) + kMinibrotSpareBits);
  Search search;
  NewSearch(search, bits);
  mpfr_t centreRe, centreIm;
  mpfr_init2(centreRe, bits);
  mpfr_init2(centreIm, bits);
  mpfr_strtofr(centreRe, view.re.c_str(), nullptr, 10, MPFR_RNDN);
  mpfr_strtofr(centreIm, view.im.c_str(), nullptr, 10, MPFR_RNDN);
  mpfr_set(search.c.re, centreRe, MPFR_RNDN);
  mpfr_set(search.c.im, centreIm, MPFR_RNDN);
  const int64_t limit = view.limit;
  found = Minibrot{};
  const PeriodSearch period = DetectPeriod(search, log2Width - 1, limit);
  found.period = period.period;
  bool ok = found.period > 0;
  if (!ok)
    error = "no minibrot near this view: the orbit of its centre " +
            (period.escaped ? std::string("escapes")
             : period.cycle
                 ? "settles on a cycle of period " + std::to_string(period.cycle) + " (the centre lies inside the set)"
                 : "goes on for all " + std::to_string(limit) + " iterations") +
            " before any of its disk returns to 0";
  // A Newton step follows the orbit for one period, and the size estimate
  // for another, at about the cost of the search's iterations.
  if (ok && period.iterations > 0) {
    const double newtonStep = 2 * period.seconds / static_cast<double>(period.iterations) * found.period;
    if (kTypicalNewtonSteps * newtonStep >= kLongWorkSeconds)
      Explain("--find-minibrot: refining the nucleus of the period-" + std::to_string(found.period) +
              " minibrot by Newton's method: " + RoughDuration(newtonStep) + " a step, " +
              std::to_string(kTypicalNewtonSteps) + " steps or so (at most " + std::to_string(kMostNewtonSteps) +
              "), longer where it needs more precision");
  }
  for (int newton = 0; ok; ++newton) {
    const double step = NewtonStep(search, found.period);
    found.log2Size = Log2MinibrotSize(search, found.period);
    // The nucleus to a small share of the pixels of the framing view, or of
    // the first view when that is deeper: more bits (and more steps) when
    // the framing view is the deeper.
    const double log2Spacing =
        std::min(found.log2Size + std::log2(kMinibrotFraming), log2Width) - std::log2(kFrameWidth);
    const auto needed = static_cast<mpfr_prec_t>(ReferencePrecisionBits(std::log2(3.0 / kFrameWidth) - log2Spacing) +
                                                 kMinibrotSpareBits);
    const bool raised = needed > search.bits;
    if (raised) RaisePrecision(search, needed);
    if (Log2Distance(search, centreRe, centreIm) > log2Width) {
      error = "the nucleus of the period-" + std::to_string(found.period) + " minibrot near this view lies outside it";
      ok = false;
    } else if (!raised && step < log2Spacing - kNewtonSettledOctaves) {
      const auto decimals = static_cast<int64_t>(std::ceil(-log2Spacing * std::log10(2.0))) + 6;
      found.re = Decimal(search.c.re, decimals);
      found.im = Decimal(search.c.im, decimals);
      found.newtonSteps = newton + 1;
      break;
    } else if (std::isnan(step) || newton + 1 >= kMostNewtonSteps) {
      error = "Newton's method did not settle on the nucleus of the period-" + std::to_string(found.period) +
              " minibrot near this view";
      ok = false;
    }
  }
  mpfr_clear(centreRe);
  mpfr_clear(centreIm);
  FreeSearch(search);
  return ok;
}
