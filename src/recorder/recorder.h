// The recorder: a zoom into the Mandelbrot (or a Julia) set that answers
// the player's own refill with values computed for the pixels it asks for,
// so what it writes is exactly what playback will ask for. docs/recorder.md
// explains the method.
#pragma once

#include <cstdint>
#include <atomic>
#include <climits>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "datafiles/datafiles.h"
#include "frame/frame.h"
#include "recorder/deep.h"

// The ideal view shrinks by this factor each step: with the stretch
// parameter spread over 0..157, a column at distance D from the centre moves
// out by one pixel in D of 158 steps, a growth of 1/158 per step.
constexpr double kZoomPerStep = 159.0 / 158.0;
// kZoomPerStep to the power of age, from a table for the ages that lines
// and paths reach (beyond it, by std::pow).
double GrowthAfter(uint32_t age);
// Rows are spaced this much wider than columns, for a 4:3 picture.
constexpr double kRowSpacing = 1.2;
// Longest path file the player reads whole.
constexpr size_t kLongestPath = 65535;
// The most values a step can take (two whole rows and two whole columns),
// and the most steps a recording can always hold: its size is a signed
// 32-bit count.
constexpr int32_t kMostValuesPerStep = 2 * (kFrameWidth - 2) + 2 * (kFrameHeight - 2);
constexpr uint32_t kMostSteps = (INT32_MAX - kInitialFrameValues) / kMostValuesPerStep;

// Moves the values kept per column (or per row) of the frame as the stretch
// of half-size a moves the lines around the centre line; each inserted line
// then takes inserted(index, copy), copy being the value that the stretch
// doubled into it. Its neighbours are in their new places by then.
template <int kLength, typename T, typename Inserted>
void StretchLine(T* p, int centre, int a, Inserted&& inserted) {
  for (int i = 0; i <= centre - 2 - a; ++i) p[i] = p[i + 1];
  for (int i = kLength - 1; i >= centre + 2 + a; --i) p[i] = p[i - 1];
  p[centre - 1 - a] = inserted(centre - 1 - a, p[centre - a]);
  p[centre + 1 + a] = inserted(centre + 1 + a, p[centre + a]);
}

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
};

// Where every column and row of the frame is, in pixels of the ideal view of
// the current step: a true zoom keeps column x at x and row y at y.
//
// Each line also keeps its reach: the places at birth (in pixels from the
// centre) that would have kept it within kTrackingReach of its ideal place
// at every step so far. The recorder places each line for its whole life
// (see LinePlan), so a line can be brought back as long as its reach is not
// empty; a path that empties it leaves that line further off than that.
constexpr double kTrackingReach = 1.45;
struct LineReach {
  double low, high;
  uint32_t age;
  double shortBy;  // pixels by which the last step left the line out of its reach, 0 within it
};
struct TrackingGrid {
  double column[kFrameWidth];
  double row[kFrameHeight];
  LineReach columnReach[kFrameWidth];
  LineReach rowReach[kFrameHeight];
};

void StartTrackingGrid(TrackingGrid& grid);
// One step: the ideal view shrinks, then the stretch a moves the grid as it
// moves the frame; the inserted lines sit exactly where they belong.
void AdvanceTrackingGrid(TrackingGrid& grid, uint8_t a);
// The stretch parameter that keeps every line within its reach, and among
// those the grid closest to the ideal one after this step (least summed
// squared distance); never 98 (whose inserted rows are not refilled and
// would repeat a row of the picture). When none keeps every reach, the one
// that falls short least.
uint8_t ChooseTrackingStretch(const TrackingGrid& grid);
// The default path: tracking stretch parameters, step after step.
std::vector<uint8_t> TrackingPath(size_t length = kLongestPath);
// TrackingPath() as it was once computed and kept: the path zoomrec writes
// when there is none and the demo walks, at no cost at start.
const std::vector<uint8_t>& DefaultTrackingPath();

// The stretch parameters of steps 1..steps as playback walks the path.
std::vector<uint8_t> WalkedStretches(const std::vector<uint8_t>& path, uint32_t steps);

// Where the frame's lines go during a recording, known before its first
// value: the stretch moves lines the same whatever the picture holds. Lines
// are numbered in order of birth: the initial frame's columns 0..319 (rows
// 0..199), then the two columns (rows) each step inserts, the left (top) one
// first; a step that inserts no rows still numbers two.
//
// Each line's place is chosen for its whole life: a line put exactly where
// the ideal view of its birth step has it drifts from its ideal place as the
// path's stretches fall, and the error is multiplied by the zoom as it moves
// out (most of all past the path's wraps, whose bytes do not fit the lines
// on screen). Its place is instead the one that keeps it closest to its
// ideal places in the worst case over all the steps it is on screen.
struct LinePlan {
  std::vector<uint8_t> stretches;    // of steps 1..n
  std::vector<uint32_t> columnLast;  // per column: the last step it is on screen (n when it outlives the plan)
  std::vector<uint32_t> rowLast;
  std::vector<double> columnPlace;  // per column: its place at birth, in pixels of that step from the centre
  std::vector<double> rowPlace;     // per row, in rows of that step from the centre row
};
LinePlan PlanLines(const std::vector<uint8_t>& stretches);
// The same plan, made only as far as it is asked about: a line's last step
// and place are known once the plan has followed the stretches until it
// leaves the screen (a few thousand steps on), so a recording or the demo
// starts without planning all of its steps first. The answers are
// PlanLines's, whatever the order of the questions. One thread at a time.
struct LinePlanner;
std::shared_ptr<LinePlanner> StartLinePlan(const std::vector<uint8_t>& stretches);
const std::vector<uint8_t>& PlannedStretches(const LinePlanner& planner);
double PlannedColumnPlace(LinePlanner& planner, uint32_t column);
double PlannedRowPlace(LinePlanner& planner, uint32_t row);
// The last step on which a pixel of this column and row is on screen: the
// earlier of the two lines' last steps.
uint32_t PlannedPixelLast(LinePlanner& planner, uint32_t column, uint32_t row);
// The first line inserted at a step (its pair is the next).
constexpr uint32_t FirstInsertedLine(int length, uint32_t step) {
  return static_cast<uint32_t>(length) + 2 * (step - 1);
}
// Moves the numbers of the lines of one direction as the stretch moves the
// lines; the inserted two are born.
template <int kLength>
void StretchLineNumbers(uint32_t* line, int centre, int a, uint32_t step) {
  const uint32_t born = FirstInsertedLine(kLength, step);
  StretchLine<kLength>(line, centre, a, [&](int i, uint32_t) { return i < centre ? born : born + 1; });
}

// The complex-plane coordinates of the frame's columns and rows, as offsets
// from the view's centre, carried along by the stretch.
struct Recorder {
  ZoomView view;
  std::shared_ptr<LinePlanner> plan;
  uint32_t deepestStep = 0;          // the recording's last step, for the iteration limits
  bool offPlan = false;              // a step came that the plan did not foresee
  double columnOffset[kFrameWidth];  // real part minus the centre's
  double rowOffset[kFrameHeight];    // the centre's imaginary part minus the row's
  uint32_t columnLine[kFrameWidth];  // the line numbers of the plan
  uint32_t rowLine[kFrameHeight];
  double spacing = 0;  // column spacing of the ideal view of this step
  uint32_t step = 0;
  int maxIterations = 0;  // the highest limit any value of the recording needs
  uint64_t values = 0;    // values computed so far
  // Offsets and spacing are in units of 2^offsetExponent: deep in a zoom
  // they are rescaled by powers of two, exactly, before they could leave
  // the range of a double.
  int64_t offsetExponent = 0;
  // From this step on (0: the initial frame too) values come from the
  // deep engine, made ready in the background while the steps before play.
  uint32_t deepFrom = UINT32_MAX;
  std::shared_ptr<struct DeepZoom> deep;
};

// A pixel is computed once and keeps its value as long as it is on screen,
// so each value is computed with the limit that the last step of its life
// needs (view.maxIterations when set): the life of its line, from the plan
// of the recording's stretch parameters, up to the deepest step. A step
// that the plan does not foresee (another stretch parameter, or past its
// end) computes with the limit of the deepest step, or of its own when that
// is deeper, and from then on places inserted lines where the ideal view of
// their birth step puts them.
void StartRecorder(Recorder& recorder, const ZoomView& view, const std::vector<uint8_t>& stretches,
                   uint32_t deepestStep);
// The iteration limit for a value whose pixel leaves the screen after
// lastStep (the deepest step at most), computed at the recorder's step.
int LifetimeLimit(const Recorder& recorder, uint32_t lastStep);
// The steps this view can take before two neighbouring columns or rows
// could round to the same coordinates or the same first iterate.
uint32_t PrecisionLimit(const ZoomView& view);
// The iteration limit that the depth of a step needs: 1000, and 250 more for
// every doubling of the zoom, since points near the set need ever more
// iterations to escape.
int IterationLimitAt(const ZoomView& view, uint32_t step);

// The escape-time value of one point: 0 for a point that does not escape
// within the limit, otherwise 1 + (iterations mod 255).
uint8_t PointValue(const ZoomView& view, double re, double im, int maxIterations);
// Values of count points at once, on all cores.
void PointValues(const ZoomView& view, const double* re, const double* im, int count, int maxIterations,
                 uint8_t* values);

// The initial frame (columns 1..318, rows 1..198, column by column); the
// values also go to out when it is not null.
void RecordInitialFrame(Recorder& recorder, FrameBuffer frame, std::vector<uint8_t>* out);
// One step: stretch the frame and the grid, place the inserted lines in the
// ideal view, and refill with values computed where the refill asks.
// Returns the number of values the step took.
int RecordStep(Recorder& recorder, FrameBuffer frame, uint8_t a, std::vector<uint8_t>* out);

// Distance in pixels between each column's and row's coordinate and where
// the ideal view of the recorder's step puts it.
struct TrackingError {
  double largest = 0;
  double sum = 0;
  uint64_t count = 0;
  double Mean() const { return count ? sum / static_cast<double>(count) : 0; }
};
void AddTrackingError(const Recorder& recorder, TrackingError& error);
void AddDistance(TrackingError& error, double distance);
void AddErrors(TrackingError& error, const TrackingError& more);

// How closely the lines follow a true zoom along the walk of a path, placed
// as the plan places them (the grid alone, no values): over all the steps,
// over the first ones, and from each wrap of the path on.
constexpr uint32_t kTrackedFirstSteps = 1000;
struct PathTracking {
  TrackingError overall;
  TrackingError firstSteps;
  TrackingError afterWraps;
  uint32_t worstStep = 0;
};
PathTracking TrackPath(const std::vector<uint8_t>& path, uint32_t steps);
// Share of pixels of frame (0..1) that differ from a full render of the
// recorder's ideal view at its step (borders excluded).
double DifferenceFromIdealRender(const Recorder& recorder, FrameBuffer frame);

// A whole recording as zoomrec makes it.
// zoomrec --check follows the path this far, the grid alone, for the
// tracking over many wraps of the path.
constexpr uint32_t kCheckedPathSteps = 400000;

// How far a frame agrees with a full render at its grid coordinates, the
// coordinates its pixels were computed at (borders excluded): the share of
// pixels that agree, and the share shown black whose point escapes.
struct RenderAgreement {
  double agreeing = 1;
  double falseBlack = 0;
};
RenderAgreement CompareWithGridRender(const Recorder& recorder, FrameBuffer frame);

// Past the steps asked for, a recording goes on to a step that takes values
// (playback ends after the step that uses the last one), for this many
// steps at most; those steps are planned too.
constexpr uint32_t kLongestSearchForValues = 2000;

// Views the recorder draws: the whole set lies within 2 of the origin, so a
// first view wider than this, or centred further out, shows nothing worth
// a zoom (and squares of much larger numbers overflow).
constexpr double kWidestView = 100;
constexpr double kFarthestCoordinate = 10;
// Why a view cannot be recorded (centre, width and Julia parameter, before
// any question of precision), or empty when it can.
std::string ViewProblem(const ZoomView& view);
// The name a recording is written under: NAME.fra when the given name has no
// extension. 0, or the exit code with the reason when the name cannot be a
// recording's (a folder, another extension).
int RecordingName(const std::string& given, std::string& name, std::string& error);

struct RecorderOptions {
  ZoomView view;
  uint32_t steps = 0;                             // 0: as deep as the precision allows
  std::string pathFile = "dijuit.dat";            // followed when present, written with the tracking path when not
  std::string output;                             // the recording
  std::string lastFrame;                          // the last frame as an indexed PNG; empty for none
  bool check = false;                             // measure the tracking and the final frame
  uint32_t checkedPathSteps = kCheckedPathSteps;  // with check: how far the path's tracking is followed
  bool progress = false;                          // a progress bar on standard error
};

struct RecordedZoom {
  int exitCode = 0;                // 0, or the exit code of the failure
  std::string error;               // why it failed
  uint32_t steps = 0;              // the steps playback will take
  uint64_t bytes = 0;              // the recording's size
  TrackingError tracking;          // with check: over the recorded steps
  double differing = 0;            // with check: share of the last frame off a full render of the ideal view
  PathTracking pathTracking;       // with check: over kCheckedPathSteps of the path
  RenderAgreement worstAgreement;  // with check: of the frames compared with a full render at their grid
  uint32_t worstAgreementStep = 0;
};

// Writes the path file when it is missing, then the recording and the last
// frame; nothing is left under a name whose file was not completed.
RecordedZoom RecordZoom(const RecorderOptions& options);
// The lines that end a successful run.
std::string RecordingSummary(const RecorderOptions& options, const RecordedZoom& done);

// Well-known places worth zooming into, for the live demo.
struct ZoomLocation {
  const char* name;
  ZoomView view;
};
const std::vector<ZoomLocation>& ZoomLocations();

// Synthetic recordings for the tests, the benchmarks and the quick start: a
// Mandelbrot picture whose values are asked for by the player's own refill,
// so what is written is exactly what playback will ask for. Coarser than the
// recorder (an inserted line takes the midpoint of its neighbours) and made
// on one core, the same bytes every time.
struct SyntheticRecording {
  std::vector<uint8_t> path;        // the path file's bytes
  std::vector<uint8_t> recording;   // the recording's bytes
  std::vector<uint8_t> finalFrame;  // 64,000 bytes: the frame after the last step
  uint32_t steps = 0;               // playback steps the recording lasts
};

// A path that visits 0..157 in bit-reversed order.
std::vector<uint8_t> BitReversedPath();

enum class SyntheticPicture { kMandelbrot, kNoise };

// Records at least `steps` steps (more when the last ones take no values,
// since playback only ends on a step that takes one). The frame starts from
// `startFrame` (64,000 bytes, all zeros when empty), as the player's does.
SyntheticRecording MakeSyntheticRecording(const std::vector<uint8_t>& path, uint32_t steps, int maxIterations = 200,
                                          const std::vector<uint8_t>& startFrame = {},
                                          SyntheticPicture picture = SyntheticPicture::kMandelbrot);

// Well-known deep places: a centre with every digit its depth needs, the
// zoom where the view ends and the iteration limit that view needs.
struct DeepPlace {
  const char* name;
  const char* description;
  const char* re;
  const char* im;
  const char* zoom;
  int64_t iterations;
};
const std::vector<DeepPlace>& DeepPlaces();
// False in a build without high-precision arithmetic (the page): there the
// zoom ends where doubles do, and the deep places are not offered.
bool DeepZoomAvailable();
const DeepPlace* FindDeepPlace(const std::string& name);

// Deep views (recorder/deep_view.cpp).

// The live demo's approximation tolerance: looser than a recording's, so
// that the deepest places keep its pace; a few pixels in a thousand then
// differ by some iterations from a recording of the same place.
constexpr double kDemoBlaTolerance = 0x1p-24;

// A recording that goes deeper than doubles reach takes its values from the
// deep engine from this many steps before they run out on: there the
// rounding of a coordinate moves it by 2^-20 of a pixel (2^17 times less
// than where doubles stop), so no seam shows.
constexpr uint32_t kDeepBeforeDoublesEnd = 1868;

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
// The view of a built-in place: its centre, width 3, its iteration limit.
ZoomView PlaceView(const DeepPlace& place);
// The steps from the view's first width to the place's zoom.
uint32_t StepsToPlace(const ZoomView& view, const DeepPlace& place);
// log2 of the zoom (3 over the view's width) at a step.
double Log2ZoomAt(const ZoomView& view, uint32_t step);
// The zoom at a step, as text ("7.09e+12", "1.0e1086").
std::string ZoomText(const ZoomView& view, uint32_t step);
// The steps before the pixels come closer than the last digit of the
// centre can name: a centre of 16 decimals names no particular point once
// pixels are closer than 1e-16.
uint32_t DigitsLimit(const ZoomView& view);
// The zoom where that happens, as text.
std::string DigitsDepthText(const ZoomView& view);
// The steps a view can take at all: as far as its centre's digits reach for
// the Mandelbrot set (past double precision by perturbation), as far as
// double precision reaches for a Julia set.
uint32_t DepthLimit(const ZoomView& view);

// The deep engine of a recording, made ready on a thread of its own.
struct DeepZoom {
  DeepEngine engine;
  std::thread builder;
  bool started = false;
  std::string error;
  // The next table, built in the background for offsets far smaller than
  // the engine's was built for (radii for larger offsets hold, but skip
  // less); taken up when ready.
  std::thread rebuilder;
  std::atomic<bool> rebuilt{false};
  DeepBlaTable nextTable;
  ShallowBlaTable nextShallowTable;
  ExtReal nextOffset;
  DeepZoom() = default;
  DeepZoom(const DeepZoom&) = delete;
  DeepZoom& operator=(const DeepZoom&) = delete;
  ~DeepZoom();
};
// Starts making the recorder's deep engine, for a recording that goes past
// double precision: the reference for the deepest step's limit, at the
// precision of its depth.
void StartDeepZoom(Recorder& recorder);
// Waits until the engine is ready and fits the offsets of this step.
void ReadyDeepZoom(Recorder& recorder);
// Values of count pixels given by their offsets (in the recorder's units),
// with the deep engine.
void DeepOffsetValues(const Recorder& recorder, const double* re, const double* im, int count, int maxIterations,
                      uint8_t* values);

// A minibrot found from a view (recorder/minibrot.cpp).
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
