// Values far past double precision: every pixel is iterated as a small
// offset from one reference orbit, computed once at the view's centre with
// as many bits as the depth needs; bilinear approximation skips long runs
// of iterations while an offset stays small. docs/recorder.md explains the
// method. The deep engine's chief header: besides the engine, the minibrot
// finder and the catalogue of built-in places.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "deep/extended.h"

// The reference orbit Z_0 = 0, Z_(m+1) = Z_m^2 + C of the centre C, kept as
// doubles. The deep form of a point, with an exponent of its own, is the
// double's wherever that holds it; the few points whose parts fall below
// the normal doubles (near 0, where the orbit passes by a nucleus) keep
// their deep form beside.
struct TinyReferencePoint {
  int64_t index;
  ExtComplex z;
};
struct ReferenceState;  // the high-precision state it is extended from
struct ReferenceOrbit {
  std::vector<DoubleComplex> orbit;
  std::vector<TinyReferencePoint> tiny;  // in the order of their index
  bool escaped = false;                  // the centre escaped: the orbit ends with that point
  int64_t precisionBits = 0;
  ReferenceState* state = nullptr;
};

// The deep form of a double: exactly its value, 0 always with the exponent
// of zero.
inline ExtReal ExtOfDouble(double x) {
  if (x == 0) return {};
  const uint64_t bits = BitsOf(x);
  const int64_t biased = static_cast<int64_t>((bits >> 52) & 0x7FF);
  if (biased == 0) return MakeExtReal(x, 0);  // below the normal doubles
  return {DoubleOfBits((bits & ~(uint64_t{0x7FF} << 52)) | (uint64_t{1023} << 52)), biased - 1023};
}

// A point whose larger part is 2^-22 or more has its deep form in its
// doubles: a part below the normal doubles beside it lies more than 1000
// octaves lower, where MakeExtComplex drops it.
inline bool MayBeTinyReferencePoint(DoubleComplex z) { return std::fabs(z.re) < 0x1p-22 && std::fabs(z.im) < 0x1p-22; }

// Point m of the orbit in the deep form.
inline ExtComplex ReferencePointAt(const ReferenceOrbit& reference, int64_t m) {
  const DoubleComplex z = reference.orbit[static_cast<size_t>(m)];
  if (!MayBeTinyReferencePoint(z)) {
    // MakeExtComplex's result, straight from the bits: the larger part's
    // exponent is the point's, and the other part scales exactly unless it
    // lies more than 1000 octaves lower (a number below the normal doubles
    // always does), where it is dropped.
    const int64_t k = BinaryExponent(std::fmax(std::fabs(z.re), std::fabs(z.im)));
    const double scale = PowerOfTwo(-k);
    auto part = [&](double x) { return x == 0 || k - BinaryExponent(x) > 1000 ? 0.0 : x * scale; };
    return {part(z.re), part(z.im), k};
  }
  if (!reference.tiny.empty()) {
    const auto found = std::lower_bound(reference.tiny.begin(), reference.tiny.end(), m,
                                        [](const TinyReferencePoint& p, int64_t index) { return p.index < index; });
    if (found != reference.tiny.end() && found->index == m) return found->z;
  }
  return MakeExtComplex(ExtOfDouble(z.re), ExtOfDouble(z.im));
}

// Bits for a view at this zoom (3 / width, any magnitude as a base-2
// logarithm) with its 320 x 200 pixels told apart, and room for rounding.
int64_t ReferencePrecisionBits(double log2Zoom);
// The centre's orbit from decimal strings of any length, kept to precision
// bits; false (error set) when one is not a number.
bool StartReferenceOrbit(ReferenceOrbit& reference, const std::string& re, const std::string& im, int64_t precisionBits,
                         std::string& error);
void FreeReferenceOrbit(ReferenceOrbit& reference);
// A decimal number of any magnitude ("4e-1086"); false when it is none.
bool ParseExtReal(const std::string& text, ExtReal& value);
// Goes on until the orbit holds length points or the centre escapes.
void ExtendReferenceOrbit(ReferenceOrbit& reference, int64_t length);
size_t ReferenceOrbitBytes(const ReferenceOrbit& reference);
// What an engine holds for each point of its reference at most: the orbit
// and one set of approximation tables in both forms, the deep one and the
// one in doubles (a table rebuilt in the background holds a second set of
// tables while it is made).
size_t DeepBytesPerIteration();

// One approximation step: from iteration m, skip iterations of the
// perturbed orbit with z -> a z + b c, valid while |z| < radius.
template <typename Complex, typename Real>
struct BlaStep {
  Complex a;
  Complex b;
  Real radius;
};
// A step as the pixels take it: their tests read the radii apart.
template <typename Complex>
struct BlaCoefficients {
  Complex a;
  Complex b;
};
// A single step's squared radius that its radius as a double does not give.
template <typename Real>
struct TinySingleReach {
  int64_t index;
  Real reach;
};
// Level j holds the steps of 2^j iterations from m = 1 + k 2^j, each made
// of two steps of level j - 1. Level 0 is kept as its radii alone: its
// steps, z -> 2 Z_m z + c, are read off the reference as they are taken.
template <typename Step, typename Real>
struct BlaTable {
  std::vector<std::vector<Step>> levels;  // levels[0] empty
  // The squared radii of levels 1 and above, packed apart from the
  // coefficients: a pixel looks at several of them for every step it
  // takes (reach[0] empty).
  std::vector<std::vector<Real>> reach;
  // The single steps' radii as doubles (0 below their range), squared
  // where they are tested: all that the table in doubles is made from, and
  // what it tests. Only the deep table has them, and, for the few radii
  // below the normal doubles, their squares in the deep form.
  std::vector<double> singleRadius;
  std::vector<TinySingleReach<Real>> tinySingleReach;  // in the order of their index
};
// Radii above this are the same number as doubles and in the deep form
// (one below the normal doubles may round up to it).
constexpr double kSmallestNormalRadius = 0x1p-1022;
using ShallowBlaTable = BlaTable<BlaCoefficients<DoubleComplex>, double>;
// A step of the deep table as kept: its radius as a double (0 below their
// range) is all that the table in doubles takes of it, and the deep form
// of its square is kept apart.
struct DeepTableStep {
  ExtComplex a;
  ExtComplex b;
  double radius;
};
using DeepBlaTable = BlaTable<DeepTableStep, ExtReal>;

// The relative error one approximated iteration may add: the neglected
// square of the offset stays below this share of the terms kept.
constexpr double kDefaultBlaTolerance = 0x1p-42;

// The two below make a table on all cores when the recording thread (the
// program's first) calls them, and on the calling thread alone otherwise:
// a background builder works beside the one that keeps the cores busy.
//
// Builds the table for offsets c up to largestOffset.
void BuildBlaTable(const ReferenceOrbit& reference, ExtReal largestOffset, double tolerance, DeepBlaTable& table);
// The same table in doubles, for views whose offsets doubles hold; steps
// whose coefficients do not fit are dropped (radius 0).
void ConvertBlaTableToDoubles(const DeepBlaTable& deep, ShallowBlaTable& shallow);
// The memory a table holds.
size_t BlaTableBytes(const DeepBlaTable& table);
size_t BlaTableBytes(const ShallowBlaTable& table);

// What the iterations of some pixels took, for the benchmarks and tests.
struct DeepCounters {
  uint64_t perturbationSteps = 0;  // single iterations
  uint64_t blaSteps = 0;           // approximation steps
  uint64_t skippedIterations = 0;  // iterations the approximation steps made
  uint64_t rebases = 0;            // back to the start: orbit nearer 0 than its offset
  uint64_t endRebases = 0;         // back to the start: end of the reference
  uint64_t periodic = 0;           // pixels found inside by their orbit repeating
  void Add(const DeepCounters& other);
};

// Offsets down to this size are iterated in doubles, smaller ones with
// extended exponents (the square of an offset's derivative-scaled
// neighbours must stay clear of the smallest double).
const ExtReal kSmallestShallowOffset = {1.0, -960};
// Below doubles, offsets down to this size are iterated in long doubles
// where the machine has the x87 type (kLongDoubleForm): their squares and
// those of their derivative-scaled neighbours stay clear of its smallest.
const ExtReal kSmallestLongOffset = {1.0, -7000};

struct DeepSettings {
  bool useBla = true;
  double blaTolerance = kDefaultBlaTolerance;
  bool periodicity = true;
  bool longDouble = true;  // false: the extended form for every offset below doubles
};

// Everything a view's pixels need: the reference, and the tables for the
// offsets of the current depth.
struct DeepEngine {
  ReferenceOrbit reference;
  DeepSettings settings;
  DeepBlaTable deepTable;
  ShallowBlaTable shallowTable;
  ExtReal tableOffset;      // the largest offset the tables were built for
  int64_t tableLength = 0;  // over this many points of the reference
  bool shallow = true;      // offsets fit doubles
  bool longDouble = false;  // not shallow, and they fit the x87 long double
};

bool StartDeepEngine(DeepEngine& engine, const std::string& re, const std::string& im, int64_t precisionBits,
                     const DeepSettings& settings, std::string& error);
void FreeDeepEngine(DeepEngine& engine);
// Makes the engine ready for offsets from smallestOffset to largestOffset
// and up to maxIterations: extends the reference, and rebuilds the tables
// when the offsets have shrunk well below those they were built for.
void PrepareDeepEngine(DeepEngine& engine, int64_t maxIterations, ExtReal smallestOffset, ExtReal largestOffset);

// Iterations for which the orbit of centre + offset stayed within 2 (up to
// maxIterations, which means it did not escape).
int64_t DeepEscapeCount(const DeepEngine& engine, ExtComplex offset, int64_t maxIterations,
                        DeepCounters* counters = nullptr);
// The orbit's escape count made continuous: with N the first iteration at
// which |z_N| > kSmoothEscapeRadius (R), N + 1 - log2(ln |z_N| / ln R),
// which grows by exactly 1 from one band of N to the next and runs smoothly
// across them. n and z are the first iteration and point past |z| = 2 (the
// escape test of the counts); c is the point's parameter.
constexpr double kSmoothEscapeRadius = 256;
double SmoothEscapeCount(int64_t n, DoubleComplex z, DoubleComplex c);
// The smooth count of centre + offset, or -1 when it does not escape within
// maxIterations; the escape count is DeepEscapeCount's.
double DeepSmoothCount(const DeepEngine& engine, ExtComplex offset, int64_t maxIterations,
                       DeepCounters* counters = nullptr);
// The same for count offsets, on all cores.
void DeepSmoothCounts(const DeepEngine& engine, const ExtComplex* offsets, int count, int64_t maxIterations,
                      double* smooth);
// The recorder's values (0 inside, else 1 + count mod 255) of count offsets,
// on all cores.
void DeepPointValues(const DeepEngine& engine, const ExtComplex* offsets, int count, int64_t maxIterations,
                     uint8_t* values, DeepCounters* counters = nullptr);

// False in a build without high-precision arithmetic (the page): there the
// zoom ends where doubles do, and the deep places are not offered.
bool DeepZoomAvailable();

// A minibrot found from a view (deep/minibrot.cpp).
struct Minibrot {
  int64_t period = 0;
  std::string re, im;   // the nucleus, with the decimals its framing view needs
  double log2Size = 0;  // log2 of its estimated width
  int newtonSteps = 0;
};
// The framing view is this many times the minibrot's width.
constexpr double kMinibrotFraming = 4;
// Newton's method stops once a step moves the nucleus less than 2^-this
// of a pixel of the framing view, or fails after kMostNewtonSteps.
constexpr double kNewtonSettledOctaves = 24;
constexpr int kMostNewtonSteps = 64;
// Bits beyond those the framing view's pixels need.
constexpr int64_t kMinibrotSpareBits = 64;
// A minibrot whose framing view is at least this many octaves narrower
// than the first view is preferred: a zoom of a few steps, or of none,
// shows nothing. A larger one is found only where there is no other.
constexpr double kFewestMinibrotOctaves = 1;
// The centre's orbit proposes periods up to this many times the first it
// proposes (but at least this far); the nuclei of at most this many are
// sought by Newton's method.
constexpr int64_t kMinibrotScanPastFirst = 16;
constexpr int64_t kMinibrotShortestScan = 4096;
constexpr int kMostMinibrotCandidates = 24;
// The view a minibrot is looked for from: its centre's digits, log2 of its
// width and of its zoom (3 over the width), its height over its width,
// and its iteration limit.
struct MinibrotView {
  std::string re, im;
  double log2Width = 0;
  double log2Zoom = 0;
  double heightShare = 0.75;
  int64_t limit = 0;
};
// The minibrot nearest the view's centre whose nucleus lies within the
// picture, of its exact period, small enough to zoom into (see FindMinibrot
// in recorder/view.h).
bool FindMinibrotFrom(const MinibrotView& view, Minibrot& found, std::string& error);

// The built-in places, in one table (deep/places.cpp): the views of double
// depth that the live demo zooms into as far as doubles reach, then the
// deep ones, shallowest first, each with a centre with every digit its
// depth needs, the zoom where its view ends and the iteration limit that
// view needs.
enum class PlaceDepth { kDoubles, kDeep };
struct Place {
  const char* name;
  const char* description;
  const char* re;
  const char* im;
  const char* zoom;    // empty for a place of double depth: it ends where doubles do
  int64_t iterations;  // 0 for a place of double depth: the limit of each step's depth
  PlaceDepth depth = PlaceDepth::kDeep;
};
const std::vector<Place>& Places();
// The place of that name, its letters compared without regard to case (the
// table's names are in lower case); null for none.
const Place* FindPlace(const std::string& name);
// The deep places of the table, in its order.
using DeepPlace = Place;
const std::vector<DeepPlace>& DeepPlaces();
const DeepPlace* FindDeepPlace(const std::string& name);
