// The view a zoom starts from, past double precision too: centres of any
// length, widths of any magnitude, how deep a view can go and the iteration
// limit of each depth.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "deep/deep.h"

// How a point outside the set becomes one of the palette's bands 1..255.
// kCount is the escape count itself, 1 + (count mod 255): the values of
// recordings made before the smooth colourings. The others take the smooth
// escape count mu (SmoothEscapeCount in deep/deep.h) through a transfer T,
// 1 + (floor(density * T(mu)) mod 255): T(mu) = mu, sqrt(mu) or ln(1 + mu),
// the logarithm going on in a straight line past a knee K (ln(1 + K) +
// (mu - K) / (1 + K)). docs/recorder.md gives the whole rule.
enum class ColourTransfer { kCount, kLinear, kSquareRoot, kLogarithm };
struct Colouring {
  ColourTransfer transfer = ColourTransfer::kLogarithm;
  double density = 0;  // bands per unit of T; 0: the transfer's own
  double knee = 0;     // of the logarithm; 0: chosen for the recording's zoom, infinite: none
};

struct ZoomView {
  double centreRe = -0.75;
  double centreIm = 0.0;
  double width = 3.0;  // across the 320 columns
  bool julia = false;
  double juliaRe = 0.0;
  double juliaIm = 0.0;
  int maxIterations = 0;  // 0: set for the depth of the recording's deepest step
  // Past double precision: the centre's decimal digits, kept whole (empty:
  // centreRe and centreIm are the centre), and the first view's width as
  // width * 2^widthExponent, so that a width of any magnitude fits.
  std::string centreReDigits = {};
  std::string centreImDigits = {};
  int64_t widthExponent = 0;
  // The deep engine's approximation tolerance (see DeepSettings).
  double blaTolerance = kDefaultBlaTolerance;
  Colouring colouring = {};
};

// The colourings by name, as --colours takes them ("count", "log", ...).
struct ColouringName {
  const char* name;
  ColourTransfer transfer;
  const char* description;
};
const std::vector<ColouringName>& ColouringNames();
const char* ColouringNameOf(ColourTransfer transfer);
// The band of a smooth escape count (at least 0) under a colouring whose
// density is set.
uint8_t ColourIndex(const Colouring& colouring, double smooth);
// The density a transfer takes when none is set.
double DefaultColourDensity(ColourTransfer transfer);
// The colouring with its density set, and a knee that is not set made
// infinite (a recording chooses its own: ChosenColouring in
// recorder/grid.h).
Colouring ResolvedColouring(const Colouring& colouring);

// The steps this view can take before two neighbouring columns or rows
// could round to the same coordinates or the same first iterate.
uint32_t PrecisionStepLimit(const ZoomView& view);
// The iteration limit that the depth of a step needs: 1000, and 250 more for
// every doubling of the zoom, since points near the set need ever more
// iterations to escape.
int StepIterationLimit(const ZoomView& view, uint32_t step);

// Views the recorder draws: the whole set lies within 2 of the origin, so a
// first view wider than this, or centred further out, shows nothing worth
// a zoom (and squares of much larger numbers overflow).
constexpr double kWidestView = 100;
constexpr double kFarthestCoordinate = 10;

// The live demo's approximation tolerance: looser than a recording's, so
// that the deepest places keep its pace; some pixels then differ by some
// iterations from a recording of the same place (docs/recorder.md says how
// many at each place).
constexpr double kDemoBlaTolerance = 0x1p-24;

// Every real number the programs take is read by ReadDecimal: an optional
// sign, digits with an optional point (a digit at least), and an optional
// exponent, e or E with an optional sign and digits. Nothing else: no
// spaces, no hexadecimal, no inf or nan, no other exponent marker. Written
// in scientific notation, a number's exponent (and the one written) lies
// within kLargestDecimalExponent: far past any depth a recording reaches,
// and near enough that no count of octaves, bits or iterations made from
// it overflows.
constexpr int64_t kLargestDecimalExponent = 1000000;
struct DecimalNumber {
  bool negative = false;
  bool zero = true;      // every digit is 0
  int64_t power = 0;     // of ten, of the first digit that is not 0
  int64_t decimals = 0;  // digits after the point less the exponent: "1.25e-3" has 5
};
// False when the text is no such number or lies out of range; problem then
// goes on from the quoted text ("'1@5' is not a number").
bool ReadDecimal(const std::string& text, DecimalNumber& number, std::string& problem);
// The double nearest the number, infinite past the doubles' range.
bool ReadReal(const std::string& text, double& value, std::string& problem);

// The centre's digits as given, or the digits of its doubles.
std::string CentreDigits(const ZoomView& view, bool imaginary);
// Sets the centre from decimal strings of any length; false (error set)
// when one is not a number or lies beyond any double.
bool SetViewCentre(ZoomView& view, const std::string& re, const std::string& im, std::string& error);
// Sets the first view's width from a decimal of any magnitude ("4e-1086").
bool SetViewWidth(ZoomView& view, const std::string& text, std::string& error);
// The narrowest first width the recorder takes at the view's centre (and
// Julia parameter), rounded up to three digits: that width is taken, a
// tenth of it is not.
std::string NarrowestWidthText(const ZoomView& view);
// log2 of the zoom (3 over the view's width) at a step.
double Log2ZoomAt(const ZoomView& view, uint32_t step);
// The zoom at a step, as text ("7.09e+12", "1.0e1086").
std::string ZoomText(const ZoomView& view, uint32_t step);
// The steps before the pixels come closer than the last digit of the
// centre can name: a centre of 16 decimals names no particular point once
// pixels are closer than 1e-16.
uint32_t DigitsStepLimit(const ZoomView& view);
// The zoom where that happens, as text.
std::string DigitsDepthText(const ZoomView& view);
// The steps a view can take at all: as far as its centre's digits reach for
// the Mandelbrot set (past double precision by perturbation), as far as
// double precision reaches for a Julia set.
uint32_t DepthStepLimit(const ZoomView& view);
// The steps a recording of the view takes without --steps along the
// default path: within doubles, until two neighbouring lines as they are
// placed come too close (PlacedLinesStepLimit), but at least the first.
uint32_t RecordedStepLimit(const ZoomView& view);

// The nearest minibrot: its period is the first iteration at which the
// image of the view's disk (radius half its width, to first order by the
// derivative) holds 0; its nucleus is where Newton's method on f_p(c) = 0
// settles, starting from the view's centre. False (error set) when the
// centre's orbit escapes or reaches the iteration limit first, or the
// method diverges or leaves the view.
bool FindMinibrot(const ZoomView& view, Minibrot& found, std::string& error);
// The steps from the view's first width to one framing the minibrot.
uint32_t StepsToMinibrot(const ZoomView& view, const Minibrot& minibrot);
// The highest iteration limit a view takes.
constexpr int64_t kMostIterations = 100000000;
// Points around a minibrot escape only after many turns of its period.
constexpr int64_t kMinibrotIterationsPerPeriod = 50;
// Centres the view on the minibrot; sets the steps (when 0) to frame it,
// and an iteration limit (when none is set) of kMinibrotIterationsPerPeriod
// per period where the depth's own limit is lower.
void AimAtMinibrot(ZoomView& view, const Minibrot& minibrot, uint32_t& steps);
// A zoom into a minibrot takes at least this many steps, and its last view
// is at most this share black.
constexpr uint32_t kFewestMinibrotSteps = 32;
constexpr double kMostFramingBlack = 0.9;
// Why the zoom of a view aimed at a minibrot, in steps, would show no
// minibrot at its end (too few steps, one colour or nearly all black in a
// coarse picture of its last view), or empty when it shows one.
std::string FramingProblem(const ZoomView& view, uint32_t steps);
