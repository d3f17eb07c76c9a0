// Plain iteration of z^2 + c in MPFR, the independent truth the deep
// engine's tests hold its values against: nothing of the engine's own
// arithmetic, only MPFR's correctly rounded steps at a chosen precision.
#pragma once

#include <mpfr.h>

#include <cstdint>
#include <string>
#include <vector>

#include "deep/extended.h"

// x = mantissa * 2^exponent, exactly.
inline void SetMpfrOfParts(mpfr_t x, double mantissa, int64_t exponent) {
  mpfr_set_d(x, mantissa, MPFR_RNDN);
  if (mantissa != 0) mpfr_mul_2si(x, x, exponent, MPFR_RNDN);
}

// c = centre + offset, the centre given as decimal strings; `scratch` is
// left holding the offset's imaginary part.
inline void SetMpfrPoint(mpfr_t cRe, mpfr_t cIm, const std::string& re, const std::string& im, const ExtComplex& offset,
                         mpfr_t scratch) {
  mpfr_set_str(cRe, re.c_str(), 10, MPFR_RNDN);
  mpfr_set_str(cIm, im.c_str(), 10, MPFR_RNDN);
  SetMpfrOfParts(scratch, offset.re, offset.exponent);
  mpfr_add(cRe, cRe, scratch, MPFR_RNDN);
  SetMpfrOfParts(scratch, offset.im, offset.exponent);
  mpfr_add(cIm, cIm, scratch, MPFR_RNDN);
}

// z = z^2 + c; re2 and im2 hold the squares of z's parts before the step,
// re2 + im2 being |z|^2 of the point the step leaves.
inline void MpfrSquarePlusC(mpfr_t zRe, mpfr_t zIm, const mpfr_t cRe, const mpfr_t cIm, mpfr_t re2, mpfr_t im2) {
  mpfr_sqr(re2, zRe, MPFR_RNDN);
  mpfr_sqr(im2, zIm, MPFR_RNDN);
  mpfr_mul(zIm, zIm, zRe, MPFR_RNDN);
  mpfr_mul_2ui(zIm, zIm, 1, MPFR_RNDN);
  mpfr_add(zIm, zIm, cIm, MPFR_RNDN);
  mpfr_sub(zRe, re2, im2, MPFR_RNDN);
  mpfr_add(zRe, zRe, cRe, MPFR_RNDN);
}

// c from decimal strings and z = 0: the start of c's orbit.
inline void StartMpfrOrbit(mpfr_t cRe, mpfr_t cIm, mpfr_t zRe, mpfr_t zIm, const std::string& re,
                           const std::string& im) {
  mpfr_set_str(cRe, re.c_str(), 10, MPFR_RNDN);
  mpfr_set_str(cIm, im.c_str(), 10, MPFR_RNDN);
  mpfr_set_zero(zRe, 1);
  mpfr_set_zero(zIm, 1);
}

// log2 |z_n| of the orbit of (re, im) at every n from 1 to steps, -1e9
// where z_n is 0.
inline std::vector<double> MpfrLog2Norms(const std::string& re, const std::string& im, int64_t steps,
                                         mpfr_prec_t bits) {
  mpfr_t cRe, cIm, zRe, zIm, re2, im2, norm;
  for (mpfr_ptr x : {cRe, cIm, zRe, zIm, re2, im2, norm}) mpfr_init2(x, bits);
  StartMpfrOrbit(cRe, cIm, zRe, zIm, re, im);
  std::vector<double> norms;
  for (int64_t n = 1; n <= steps; ++n) {
    MpfrSquarePlusC(zRe, zIm, cRe, cIm, re2, im2);
    mpfr_hypot(norm, zRe, zIm, MPFR_RNDN);
    if (mpfr_zero_p(norm)) {
      norms.push_back(-1e9);
    } else {
      mpfr_log2(norm, norm, MPFR_RNDN);
      norms.push_back(mpfr_get_d(norm, MPFR_RNDN));
    }
  }
  for (mpfr_ptr x : {cRe, cIm, zRe, zIm, re2, im2, norm}) mpfr_clear(x);
  return norms;
}
