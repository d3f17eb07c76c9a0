// Numbers whose range no depth exhausts: a double mantissa with an exponent
// of its own. Deep in a zoom the pixels' offsets from the centre fall far
// below the smallest double, while their 53 bits of relative precision are
// still all a perturbed orbit needs.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

// The exponent of zero: far below any real one, yet safe to add twice.
constexpr int64_t kExtZeroExponent = INT64_MIN / 8;

// A double's bits and back (by copy: the web build's library has no
// std::bit_cast; the compiler makes the same single move of it).
inline uint64_t BitsOf(double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}
inline double DoubleOfBits(uint64_t bits) {
  double x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

// 2^k for |k| <= 1022, straight from its bits.
inline double PowerOfTwo(int64_t k) { return DoubleOfBits(static_cast<uint64_t>(1023 + k) << 52); }

// The binary exponent of a normal, non-zero double.
inline int64_t BinaryExponent(double x) { return static_cast<int64_t>((BitsOf(x) >> 52) & 0x7FF) - 1023; }

// mantissa * 2^exponent, the mantissa's magnitude in [1, 2) (or 0).
struct ExtReal {
  double mantissa = 0;
  int64_t exponent = kExtZeroExponent;
};

inline ExtReal MakeExtReal(double mantissa, int64_t exponent) {
  if (mantissa == 0 || !std::isfinite(mantissa)) return {mantissa, mantissa == 0 ? kExtZeroExponent : exponent};
  int shift = 0;
  const double m = std::frexp(mantissa, &shift);  // [0.5, 1)
  return {2 * m, exponent + shift - 1};
}

// The cheap normalisation for results of arithmetic on normalised values:
// their magnitudes stay within [2^-60, 4), always normal doubles.
inline ExtReal TidyExtReal(double mantissa, int64_t exponent) {
  if (mantissa == 0) return {};
  const int64_t k = BinaryExponent(mantissa);
  return {mantissa * PowerOfTwo(-k), exponent + k};
}

inline ExtReal ExtFromDouble(double x) { return MakeExtReal(x, 0); }

inline double ExtToDouble(ExtReal x) {
  if (x.mantissa == 0) return 0;
  if (x.exponent > 1100) return std::copysign(INFINITY, x.mantissa);
  if (x.exponent < -1100) return std::copysign(0.0, x.mantissa);
  return std::ldexp(x.mantissa, static_cast<int>(x.exponent));
}

inline ExtReal operator*(ExtReal a, ExtReal b) { return TidyExtReal(a.mantissa * b.mantissa, a.exponent + b.exponent); }

inline ExtReal operator/(ExtReal a, ExtReal b) { return TidyExtReal(a.mantissa / b.mantissa, a.exponent - b.exponent); }

inline ExtReal operator+(ExtReal a, ExtReal b) {
  if (a.exponent < b.exponent) std::swap(a, b);
  const int64_t d = a.exponent - b.exponent;
  if (d > 60) return a;  // b is below a's last bit
  return TidyExtReal(a.mantissa + b.mantissa * PowerOfTwo(-d), a.exponent);
}

inline ExtReal operator-(ExtReal a) { return {-a.mantissa, a.exponent}; }
inline ExtReal operator-(ExtReal a, ExtReal b) { return a + -b; }

inline bool operator<(ExtReal a, ExtReal b) {
  const bool aNegative = a.mantissa < 0, bNegative = b.mantissa < 0;
  if (a.mantissa == 0 || b.mantissa == 0 || aNegative != bNegative) return a.mantissa < b.mantissa;
  if (a.exponent != b.exponent) return (a.exponent < b.exponent) != aNegative;
  return a.mantissa < b.mantissa;
}
inline bool operator>(ExtReal a, ExtReal b) { return b < a; }

inline ExtReal Sqrt(ExtReal x) {
  if (x.mantissa <= 0) return {};
  const bool odd = (x.exponent & 1) != 0;
  return TidyExtReal(std::sqrt(odd ? 2 * x.mantissa : x.mantissa), (x.exponent - (odd ? 1 : 0)) / 2);
}

inline ExtReal Max(ExtReal a, ExtReal b) { return a < b ? b : a; }
inline ExtReal Min(ExtReal a, ExtReal b) { return b < a ? b : a; }

// A complex number sharing one exponent: (re + i im) * 2^exponent. The
// mantissas are renormalised only when the larger leaves [2^-256, 2^256],
// which keeps the common case to plain double arithmetic.
struct ExtComplex {
  double re = 0;
  double im = 0;
  int64_t exponent = kExtZeroExponent;
};

constexpr double kExtTidyHigh = 0x1p256;
constexpr double kExtTidyLow = 0x1p-256;

inline ExtComplex TidyExtComplex(double re, double im, int64_t exponent) {
  const double big = std::fmax(std::fabs(re), std::fabs(im));
  if (big >= kExtTidyLow && big <= kExtTidyHigh) return {re, im, exponent};
  if (big == 0) return {};
  const int64_t k = BinaryExponent(big);
  const double scale = PowerOfTwo(-k);
  return {re * scale, im * scale, exponent + k};
}

inline ExtComplex MakeExtComplex(ExtReal re, ExtReal im) {
  if (re.mantissa == 0 && im.mantissa == 0) return {};
  const int64_t e = std::max(re.exponent, im.exponent);
  // The smaller part may lie below anything a double holds beside the
  // larger; it then adds nothing.
  auto part = [e](ExtReal x) { return e - x.exponent > 1000 ? 0.0 : x.mantissa * PowerOfTwo(x.exponent - e); };
  return {part(re), part(im), e};
}

inline ExtComplex ExtFromDoubles(double re, double im) { return MakeExtComplex(ExtFromDouble(re), ExtFromDouble(im)); }

inline ExtReal RealPart(ExtComplex z) { return MakeExtReal(z.re, z.exponent); }
inline ExtReal ImaginaryPart(ExtComplex z) { return MakeExtReal(z.im, z.exponent); }

inline ExtComplex operator+(ExtComplex a, ExtComplex b) {
  if (a.exponent < b.exponent) std::swap(a, b);
  const int64_t d = a.exponent - b.exponent;
  // Mantissas within 2^+-256 of 1: b is then below 2^-88 of a.
  if (d > 600) return a;
  const double scale = PowerOfTwo(-d);
  return TidyExtComplex(a.re + b.re * scale, a.im + b.im * scale, a.exponent);
}

inline ExtComplex operator-(ExtComplex a) { return {-a.re, -a.im, a.exponent}; }
inline ExtComplex operator-(ExtComplex a, ExtComplex b) { return a + -b; }

inline ExtComplex operator*(ExtComplex a, ExtComplex b) {
  return TidyExtComplex(a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re, a.exponent + b.exponent);
}

inline ExtComplex Twice(ExtComplex a) { return {a.re, a.im, a.exponent + 1}; }

// |z|^2
inline ExtReal Norm(ExtComplex z) { return TidyExtReal(z.re * z.re + z.im * z.im, 2 * z.exponent); }

inline ExtReal Magnitude(ExtComplex z) { return Sqrt(Norm(z)); }

// The same operations on plain doubles, where their range suffices: one
// perturbation loop serves both forms.
struct DoubleComplex {
  double re = 0;
  double im = 0;
};

inline DoubleComplex operator+(DoubleComplex a, DoubleComplex b) { return {a.re + b.re, a.im + b.im}; }
inline DoubleComplex operator-(DoubleComplex a, DoubleComplex b) { return {a.re - b.re, a.im - b.im}; }
inline DoubleComplex operator*(DoubleComplex a, DoubleComplex b) {
  return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
inline DoubleComplex Twice(DoubleComplex a) { return {2 * a.re, 2 * a.im}; }
inline double Norm(DoubleComplex z) { return z.re * z.re + z.im * z.im; }
inline double Magnitude(DoubleComplex z) { return std::sqrt(Norm(z)); }
inline double Sqrt(double x) { return std::sqrt(x); }
inline double Max(double a, double b) { return std::fmax(a, b); }
inline double Min(double a, double b) { return std::fmin(a, b); }
inline double ExtToDouble(double x) { return x; }

inline DoubleComplex ToDoubleComplex(ExtComplex z) {
  return {ExtToDouble(MakeExtReal(z.re, z.exponent)), ExtToDouble(MakeExtReal(z.im, z.exponent))};
}

// The x87 extended type, where the machine has it: a 64-bit mantissa and
// an exponent to 2^-16382, which reaches as deep as zooms of about 1e2000
// go without an exponent of our own to keep. Elsewhere (other processors,
// the web build) long double is either a double again or a quadruple done
// in software, and the extended form serves instead.
constexpr bool kLongDoubleForm =
    std::numeric_limits<long double>::digits == 64 && std::numeric_limits<long double>::max_exponent == 16384;

// 2^k for |k| <= 16382, straight from its bits where the layout is the x87
// one (its sign and exponent above a mantissa with an explicit leading bit).
inline long double LongPowerOfTwo(int64_t k) {
  if constexpr (kLongDoubleForm) {
    unsigned char bytes[sizeof(long double)] = {};
    const uint64_t mantissa = uint64_t{1} << 63;
    const uint16_t exponent = static_cast<uint16_t>(16383 + k);
    std::memcpy(bytes, &mantissa, sizeof mantissa);
    std::memcpy(bytes + sizeof mantissa, &exponent, sizeof exponent);
    long double x;
    std::memcpy(&x, bytes, sizeof x);
    return x;
  } else {
    return std::ldexp(1.0L, static_cast<int>(k));
  }
}

// The binary exponent of a normal, non-zero long double.
inline int64_t LongBinaryExponent(long double x) {
  if constexpr (kLongDoubleForm) {
    uint16_t exponent;
    unsigned char bytes[sizeof(long double)];
    std::memcpy(bytes, &x, sizeof x);
    std::memcpy(&exponent, bytes + sizeof(uint64_t), sizeof exponent);
    return static_cast<int64_t>(exponent & 0x7FFF) - 16383;
  } else {
    return std::ilogb(x);
  }
}

struct LongComplex {
  long double re = 0;
  long double im = 0;
};

inline LongComplex operator+(LongComplex a, LongComplex b) { return {a.re + b.re, a.im + b.im}; }
inline LongComplex operator-(LongComplex a, LongComplex b) { return {a.re - b.re, a.im - b.im}; }
inline LongComplex operator*(LongComplex a, LongComplex b) {
  return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
inline LongComplex Twice(LongComplex a) { return {2 * a.re, 2 * a.im}; }
inline long double Norm(LongComplex z) { return z.re * z.re + z.im * z.im; }

// Exponents past the long double's range give 0 or infinity, as a double's
// conversion does; the loops never take a step whose coefficients do.
inline LongComplex ToLongComplex(ExtComplex z) {
  if ((z.re == 0 && z.im == 0) || z.exponent < -16382) return {};
  const long double scale =
      z.exponent > 16382 ? std::numeric_limits<long double>::infinity() : LongPowerOfTwo(z.exponent);
  return {z.re * scale, z.im * scale};
}
inline LongComplex ToLongComplex(DoubleComplex z) { return {z.re, z.im}; }

inline ExtComplex ExtFromLong(LongComplex z) {
  const long double big = std::fmax(std::fabs(z.re), std::fabs(z.im));
  if (big == 0) return {};
  const int64_t k = LongBinaryExponent(big);
  const long double scale = LongPowerOfTwo(-k);
  return {static_cast<double>(z.re * scale), static_cast<double>(z.im * scale), k};
}
