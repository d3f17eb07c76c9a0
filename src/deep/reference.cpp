// The reference orbit at the centre, iterated with MPFR at the precision
// the depth needs and stored as doubles.
#include <mpfr.h>

#include <algorithm>
#include <cmath>

#include "deep/deep.h"

struct ReferenceState {
  mpfr_t cRe, cIm;  // the centre
  mpfr_t zRe, zIm;  // the last point of the orbit
  mpfr_t nextRe, nextIm;
  mpfr_t re2, im2, sum2;  // x^2, y^2 and (x + y)^2
};

namespace {

ExtReal ExtOf(const mpfr_t x) {
  if (mpfr_zero_p(x)) return {};
  long exponent = 0;
  const double mantissa = mpfr_get_d_2exp(&exponent, x, MPFR_RNDN);  // [0.5, 1)
  return MakeExtReal(mantissa, exponent);
}

bool SameExtComplex(ExtComplex a, ExtComplex b) {
  return BitsOf(a.re) == BitsOf(b.re) && BitsOf(a.im) == BitsOf(b.im) && a.exponent == b.exponent;
}

void Store(ReferenceOrbit& reference) {
  const ReferenceState& s = *reference.state;
  const DoubleComplex z = {mpfr_get_d(s.zRe, MPFR_RNDN), mpfr_get_d(s.zIm, MPFR_RNDN)};
  const int64_t index = static_cast<int64_t>(reference.orbit.size());
  reference.orbit.push_back(z);
  if (!MayBeTinyReferencePoint(z)) return;
  const ExtComplex deep = MakeExtComplex(ExtOf(s.zRe), ExtOf(s.zIm));
  if (!SameExtComplex(deep, MakeExtComplex(ExtOfDouble(z.re), ExtOfDouble(z.im))))
    reference.tiny.push_back({index, deep});
}

}  // namespace

bool StartReferenceOrbit(ReferenceOrbit& reference, const std::string& re, const std::string& im, int64_t precisionBits,
                         std::string& error) {
  auto* s = new ReferenceState;
  const mpfr_prec_t bits = std::max<mpfr_prec_t>(precisionBits, 64);
  for (mpfr_ptr x : {s->cRe, s->cIm, s->zRe, s->zIm, s->nextRe, s->nextIm, s->re2, s->im2, s->sum2})
    mpfr_init2(x, bits);
  reference.state = s;
  reference.precisionBits = bits;
  reference.orbit.clear();
  reference.tiny.clear();
  reference.escaped = false;
  for (auto [text, x] : {std::pair{&re, s->cRe}, std::pair{&im, s->cIm}}) {
    char* end = nullptr;
    mpfr_strtofr(x, text->c_str(), &end, 10, MPFR_RNDN);
    if (text->empty() || *end != '\0' || !mpfr_number_p(x)) {
      error = "'" + *text + "' is not a number";
      FreeReferenceOrbit(reference);
      return false;
    }
  }
  mpfr_set_zero(s->zRe, 1);
  mpfr_set_zero(s->zIm, 1);
  Store(reference);
  return true;
}

void FreeReferenceOrbit(ReferenceOrbit& reference) {
  if (!reference.state) return;
  ReferenceState* s = reference.state;
  for (mpfr_ptr x : {s->cRe, s->cIm, s->zRe, s->zIm, s->nextRe, s->nextIm, s->re2, s->im2, s->sum2}) mpfr_clear(x);
  delete s;
  reference.state = nullptr;
}

namespace {

// Z' = Z^2 + C with three squarings, which MPFR makes far quicker than
// products at these precisions: 2 x y = (x + y)^2 - x^2 - y^2. Its
// rounding, like that of x^2 - y^2, is relative to |Z|^2.
void Next(ReferenceState& s) {
  mpfr_add(s.sum2, s.zRe, s.zIm, MPFR_RNDN);
  mpfr_sqr(s.sum2, s.sum2, MPFR_RNDN);
  mpfr_sqr(s.re2, s.zRe, MPFR_RNDN);
  mpfr_sqr(s.im2, s.zIm, MPFR_RNDN);
  mpfr_sub(s.nextRe, s.re2, s.im2, MPFR_RNDN);
  mpfr_add(s.nextRe, s.nextRe, s.cRe, MPFR_RNDN);
  mpfr_sub(s.nextIm, s.sum2, s.re2, MPFR_RNDN);
  mpfr_sub(s.nextIm, s.nextIm, s.im2, MPFR_RNDN);
  mpfr_add(s.nextIm, s.nextIm, s.cIm, MPFR_RNDN);
}

// Keeps the new point; false once the orbit is done: the centre escaped
// (the escaped point is kept too: a pixel's orbit reaching it starts over
// from there, so the orbit always has a point after the last step) or it
// holds length points.
bool Advance(ReferenceOrbit& reference, int64_t length) {
  ReferenceState& s = *reference.state;
  mpfr_swap(s.zRe, s.nextRe);
  mpfr_swap(s.zIm, s.nextIm);
  Store(reference);
  reference.escaped = Norm(reference.orbit.back()) > 4;
  return !reference.escaped && static_cast<int64_t>(reference.orbit.size()) < length;
}

}  // namespace

void ExtendReferenceOrbit(ReferenceOrbit& reference, int64_t length) {
  ReferenceState& s = *reference.state;
  if (reference.escaped || static_cast<int64_t>(reference.orbit.size()) >= length) return;
  reference.orbit.reserve(static_cast<size_t>(length));
  do Next(s);
  while (Advance(reference, length));
}

bool ParseExtReal(const std::string& text, ExtReal& value) {
  mpfr_t x;
  mpfr_init2(x, 64);
  char* end = nullptr;
  mpfr_strtofr(x, text.c_str(), &end, 10, MPFR_RNDN);
  const bool number = !text.empty() && *end == '\0' && mpfr_number_p(x);
  if (number) value = ExtOf(x);
  mpfr_clear(x);
  return number;
}

bool DeepZoomAvailable() { return true; }
