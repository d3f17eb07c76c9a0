// A whole recording as zoomrec makes it: the path file, the initial frame,
// step after step into the recording file, the summary and the checks.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/dirsearch.h"
#include "platform/files.h"
#include "platform/output.h"
#include "platform/png.h"
#include "platform/progress.h"
#include "platform/runtime.h"
#include "platform/shutdown.h"
#include "recorder/recorder.h"

namespace {

// Values kept in memory before they go to the file.
// A quarter of a megabyte: what an interruption may lose of a fast zoom.
constexpr size_t kFlushBytes = 1u << 18;

bool FileExists(const std::string& name) {
  struct stat info {};
  return stat(name.c_str(), &info) == 0;
}

// The path file as zoomplay plays it; a note when that is less than the
// file holds. False with the reason in error.
bool ReadPathFile(const std::string& name, std::vector<uint8_t>& path, std::string& error) {
  uint64_t size = 0;
  if (!ReadPlayedPath(name, path, size, error)) return false;
  if (path.size() < size)
    Explain("the path file '" + name + "' holds " + std::to_string(size) +
            " bytes, but a path's length counts in 16 bits: zoomplay plays only its first " +
            std::to_string(path.size()) + ", and so the recording follows only those");
  return true;
}

bool Flush(OutputFile& output, std::vector<uint8_t>& pending, std::string& error) {
  if (pending.empty()) return true;
  WriteOutput(output, pending.data(), pending.size());
  pending.clear();
  if (output.error == 0) return true;
  error = std::strerror(output.error);
  return false;
}

// A colour wheel for the recorder's own PNG: entry 0 black like the player's.
void PreviewPalette(uint8_t* registers) {
  registers[0] = registers[1] = registers[2] = 0;
  for (int i = 1; i < 256; ++i) {
    const double t = (i - 1) / 255.0 * 6.283185307179586;
    registers[3 * i] = static_cast<uint8_t>(31.5 + 31.5 * std::sin(t));
    registers[3 * i + 1] = static_cast<uint8_t>(31.5 + 31.5 * std::sin(t + 2.094));
    registers[3 * i + 2] = static_cast<uint8_t>(31.5 + 31.5 * std::sin(t + 4.189));
  }
}

// The iteration limits of steps first..last summed, from samples: the
// limit grows in a straight line with the zoom's octaves, or stays.
double LimitsOverSteps(const ZoomView& view, uint32_t first, uint32_t last) {
  if (last < first) return 0;
  const double count = static_cast<double>(last - first) + 1;
  const int samples = static_cast<int>(std::min(64.0, count));
  double sum = 0;
  for (int i = 0; i < samples; ++i)
    sum += StepIterationLimit(view, first + static_cast<uint32_t>((i + 0.5) * count / samples));
  return sum * count / samples;
}

// Steps are timed every this many; the forecast of the first line comes
// after kPacingSteps, or after a second of work once kPaceEvery are done.
constexpr uint32_t kPaceEvery = 16;
constexpr uint32_t kPacingSteps = 512;
constexpr double kPacingSeconds = 1;

// What a long recording will do and roughly how long it takes: at the
// pace of its first steps, and up to that pace in proportion to the
// iteration limits where those grow, as they do at the boundary of the set
// (values away from it escape long before their limit).
std::string LongWorkLine(const ZoomView& view, uint32_t steps, int maxIterations, uint32_t paced, double atPace,
                         double byLimits) {
  const std::string what = "recording " + std::to_string(steps) + " steps to zoom " + ZoomText(view, steps) +
                           (view.maxIterations > 0 ? " with an iteration limit of " : " with iteration limits up to ") +
                           std::to_string(maxIterations) + ": ";
  const std::string pace = RoughDuration(atPace) + " at the pace of the first " + std::to_string(paced) + " steps";
  if (byLimits < 1.5 * atPace) return what + pace;
  return what + RoughDuration(byLimits) + ", deeper steps slower " +
         (view.maxIterations > 0 ? "in extended exponents" : "with their iteration limits") + " (" + pace + ")";
}

// The check compares the frame with a full render every this many steps,
// and at the end.
constexpr uint32_t kCheckEvery = 100;

std::string NumberText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", value);
  return text;
}

bool Uniform(FrameBuffer frame) {
  return std::all_of(frame.pixels, frame.pixels + kFrameBytes, [&](uint8_t v) { return v == frame.pixels[0]; });
}

std::string EarlyEnd(const ZoomView& view, uint32_t steps, uint32_t target, bool uniform) {
  return "the recording ends at step " + std::to_string(steps) + " of " + std::to_string(target) + " (zoom " +
         ZoomText(view, steps) + "): " +
         (uniform ? "the picture has turned uniform, one colour that no step refines"
                  : "the picture takes no new values after it, its detail having moved off the screen") +
         "; try a centre on the boundary of the set, where detail goes on at every depth";
}

void NoteAgreement(RecordedZoom& done, const Recorder& recorder, FrameBuffer frame) {
  const RenderAgreement agreement = CompareWithGridRender(recorder, frame);
  if (agreement.agreeing < done.worstAgreement.agreeing) {
    done.worstAgreement.agreeing = agreement.agreeing;
    done.worstAgreementStep = recorder.step;
  }
  done.worstAgreement.falseBlack = std::max(done.worstAgreement.falseBlack, agreement.falseBlack);
}

bool AllAlike(const std::vector<uint8_t>& values) {
  return std::all_of(values.begin(), values.end(), [&](uint8_t v) { return v == values[0]; });
}

// One escape count everywhere shows nothing of the set, however it is
// coloured: a smooth colouring still gives a view far outside the set
// bands that follow the distance from it, and may give a deep view whose
// counts differ one band. So a smooth colouring's first view, unless it
// shows points inside and outside, is judged by its counts.
bool FirstViewUniform(const Recorder& recorder, const std::vector<uint8_t>& values) {
  if (recorder.view.colouring.transfer == ColourTransfer::kCount) return AllAlike(values);
  const bool inside = std::find(values.begin(), values.end(), 0) != values.end();
  const bool outside = std::any_of(values.begin(), values.end(), [](uint8_t v) { return v != 0; });
  if (inside && outside) return false;
  Recorder counted = recorder;
  counted.view.colouring.transfer = ColourTransfer::kCount;
  std::vector<uint8_t> pixels(kFrameBlockBytes), counts;
  RecordInitialFrame(counted, FrameBuffer{pixels.data()}, &counts);
  return AllAlike(counts);
}

// A recording under way, handed from one stage of RecordZoom to the next.
struct RecordingRun {
  explicit RecordingRun(const RecorderOptions& given) : options(given) {}
  const RecorderOptions& options;
  uint32_t limit = 0;                           // the steps the view's depth allows
  uint32_t target = 0;                          // the steps to record
  std::string limitReason;                      // why the depth ends at limit, when not for doubles
  std::chrono::steady_clock::time_point began;  // before the path is read
  std::chrono::steady_clock::time_point start;  // before the first step
  std::vector<uint8_t> path;
  bool pathExists = false;
  std::vector<uint8_t> stretches;
  FrameBuffer frame{};
  Recorder recorder;
  std::vector<uint8_t> pending;  // values not yet handed to the file
  // Its temporary goes on every way out, an ending signal included (the
  // clean-up list of platform/shutdown.h).
  OutputFile output;
  // Playback ends after the first step that uses the last value, so the
  // recording ends on a step that takes values; the frame of that step is
  // the one playback ends on.
  std::vector<uint8_t> endFrame;
  Recorder recorderAtEnd;  // for the check: the view of the step playback ends on
  TrackingError tracking;
  ProgressBar bar;
  StepPace pace;
  bool uniform = false;  // the picture turned to one colour
  // Continuing an interrupted recording: the values it kept, the end of
  // each whole step among them, the steps whose values are taken from them
  // and those computed anew and held against them.
  std::vector<uint8_t> kept;
  std::vector<size_t> keptEnds;
  size_t keptNext = 0;
  uint32_t replayTo = 0;
  uint32_t verifyTo = 0;
  // The pace of the steps since paceFrom, timed from paceStart: a
  // resumed run's own steps, and anew where the arithmetic changes (the
  // deep engine, its extended exponents), each kind of step at its own
  // cost. The pace before, until the new one has steps enough.
  uint32_t paceFrom = 0;
  std::chrono::steady_clock::time_point paceStart;
  StepPace earlierPace;
  uint32_t earlierPaceFrom = 0;
  uint32_t extendedFrom = UINT32_MAX;  // the first step of extended exponents
  // What an interruption of an earlier run kept of this name, which this
  // one replaces once it is whole.
  bool keptSpent = false;
  std::chrono::steady_clock::time_point lastFlush;
  std::string error;
  RecordedZoom done;
  RecordedZoom failure;  // when a stage returns false
};

bool Fail(RecordingRun& run, int exitCode, const std::string& message, bool discardOutput = false) {
  if (discardOutput) DiscardOutputFile(run.output);
  run.failure.exitCode = exitCode;
  run.failure.error = message;
  return false;
}

double Since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The bar of the steps recorded so far, with the zoom of the step `at`.
std::string ProgressText(const RecordingRun& run, uint32_t shown, uint32_t at, double left) {
  return RecordingProgressLine(shown, run.target, ZoomText(run.options.view, at), Since(run.start), left,
                               run.bar.columns);
}

std::string GigabyteText(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / 1e9);
  return text;
}

// A deep view's reference orbit runs to the iteration limit where its
// centre does not escape (a minibrot's nucleus): refused before any work
// when memory cannot hold it, rather than failing an allocation minutes on.
bool MemoryHoldsReference(RecordingRun& run) {
  const ZoomView& view = run.options.view;
  const uint32_t planned = std::max(run.target, std::min(run.limit, run.target + kLongestSearchForValues));
  if (view.julia || planned <= PrecisionStepLimit(view)) return true;
  const int64_t limit = StepIterationLimit(view, run.target);
  const uint64_t perIteration = DeepBytesPerIteration();
  const uint64_t needed = static_cast<uint64_t>(limit + 1) * perIteration;
  const uint64_t available = AvailableMemoryBytes();
  if (needed <= available) return true;
  const uint64_t most = available / perIteration;
  return Fail(run, kExitNoMemory,
              "an iteration limit of " + std::to_string(limit) + " needs " + GigabyteText(needed) +
                  " for the reference orbit and its tables, more than the " + GigabyteText(available) +
                  " of memory available; give a --maxiter of at most " + std::to_string(most));
}

bool IsRegularFile(const std::string& name) {
  struct stat info {};
  return stat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A recording, or the kept part of an interrupted one, that this run would
// replace without being told to: the message, or empty.
std::string ExistingWork(const RecorderOptions& options) {
  if (options.replace) return "";
  const std::string& name = options.output;
  if (IsRegularFile(name))
    return "'" + name + "' exists: zoomrec replaces a recording only when told to, with --force" +
           (options.resume ? " (given to the interrupted run); remove it to resume" : "");
  const std::string part = KeptPartName(name);
  if (!options.resume && FileExists(part))
    return "an interrupted recording of '" + name + "' is kept as '" + part + "': continue it with zoomrec --resume " +
           name + ", or record anew with --force";
  return "";
}

// How many steps to record: the view checked, and as deep as the centre's
// digits name a point for a Mandelbrot view, as doubles reach for a Julia
// view. The names written at the end are checked before anything is
// recorded.
bool PlanSteps(RecordingRun& run) {
  const RecorderOptions& options = run.options;
  const ZoomView& view = options.view;
  const std::string problem = ViewProblem(view);
  if (!problem.empty()) return Fail(run, kExitUsage, problem);
  run.limit = DepthStepLimit(view);
  const bool digitsBind = !view.julia && DigitsStepLimit(view) > PrecisionStepLimit(view);
  const std::string digitsReason = "deeper than zoom " + DigitsDepthText(view) +
                                   " the centre's digits name no particular point (pixels would come closer than "
                                   "ten units of its last digit); give the centre with more digits";
  if (run.limit == 0) {
    if (view.julia)
      return Fail(run, kExitUsage,
                  "the view is too narrow for double precision at this centre: neighbouring pixels "
                  "would share their coordinates; try a --width of at least " +
                      NarrowestWidthText(view));
    return Fail(run, kExitUsage,
                "the view is too narrow for the precision of its centre: " + digitsReason +
                    ", or try a --width of at least " + NarrowestWidthText(view));
  }
  // Before the names are tried, which makes a temporary of each.
  const std::string existing = ExistingWork(options);
  if (!existing.empty()) return Fail(run, kExitCannotCreate, existing);
  run.keptSpent = FileExists(KeptPartName(options.output)) || FileExists(ResumeFileName(options.output));
  for (const std::string* name : {&options.output, &options.lastFrame}) {
    if (name->empty()) continue;
    const std::string nameProblem = OutputNameProblem(*name);
    if (!nameProblem.empty()) return Fail(run, kExitCannotCreate, nameProblem);
  }
  run.target = options.steps ? options.steps : run.limit;
  run.limitReason = digitsBind ? digitsReason : "";
  return true;
}

// A recording within doubles stops where two neighbouring lines, as they
// are placed along the path, could round alike; then the steps asked for
// are cut at the depth's limit, with the reason.
bool CutSteps(RecordingRun& run) {
  const ZoomView& view = run.options.view;
  const uint32_t doubles = PrecisionStepLimit(view);
  if (run.limit <= doubles) {
    // The narrowest first view the spacing takes keeps its first step.
    run.limit = std::max(1u, PlacedLinesStepLimit(view, run.path, doubles, run.target));
    if (!run.options.steps) run.target = std::min(run.target, run.limit);
  }
  if (run.target > run.limit) {
    Explain("recording " + std::to_string(run.limit) + " steps, not " + std::to_string(run.target) + ": " +
            (!run.limitReason.empty()
                 ? run.limitReason
                 : "deeper, neighbouring pixels would come closer than double precision can tell apart (zoom " +
                       ZoomText(view, run.limit) + ")"));
    run.target = run.limit;
  }
  return MemoryHoldsReference(run);
}

// The path to follow: the path file's, or the tracking path when there is
// no path file (it is written once the first frame shows something).
bool TakePath(RecordingRun& run) {
  const std::string& pathFile = run.options.pathFile;
  run.pathExists = FileExists(pathFile);
  if (!run.pathExists) {
    run.path = DefaultTrackingPath();
    return true;
  }
  if (!ReadPathFile(pathFile, run.path, run.error))
    return Fail(run, kExitCannotCreate, "cannot read path file '" + pathFile + "': " + run.error);
  return true;
}

bool CheckResumedPath(RecordingRun& run) {
  const RecorderOptions& options = run.options;
  if (!options.resume || PathDigest(run.path) == options.keptPathDigest) return true;
  return Fail(run, kExitCannotCreate,
              "cannot resume '" + options.output + "': the path file '" + options.pathFile +
                  "' is not the one the recording followed (its bytes have changed since it began)");
}

// The kept part of the interrupted run: its first frame must be this
// view's; the steps it holds whole are taken from it but the last few,
// which are computed anew and must agree with it (a damaged tail, another
// path or program shows there).
constexpr uint32_t kVerifiedSteps = 8;
constexpr size_t kVerifiedValues = 4096;

bool TakeKeptPart(RecordingRun& run, const std::vector<uint8_t>& initial) {
  const RecorderOptions& options = run.options;
  const std::string part = KeptPartName(options.output);
  if (!ReadKeptFile(part, run.kept, run.error))
    return Fail(run, kExitCannotCreate, "cannot read '" + part + "': " + run.error);
  const size_t compared = std::min(run.kept.size(), initial.size());
  if (!std::equal(initial.begin(), initial.begin() + static_cast<ptrdiff_t>(compared), run.kept.begin()))
    return Fail(run, kExitCannotCreate,
                "'" + part + "' does not continue this recording: its first frame is not the view that '" +
                    ResumeFileName(options.output) + "' gives");
  if (run.kept.size() < initial.size()) return true;  // nothing whole past the first frame
  const OwnedFrame scratch;
  std::memcpy(scratch.frame.pixels, run.frame.pixels, kFrameBytes);
  run.keptEnds.assign(1, initial.size());
  const uint32_t whole = WholeKeptSteps(scratch.frame, run.stretches, run.target, run.kept, run.keptEnds);
  run.verifyTo = whole;
  run.replayTo = whole;
  while (run.replayTo > 0 &&
         (whole - run.replayTo < kVerifiedSteps || run.keptEnds[whole] - run.keptEnds[run.replayTo] < kVerifiedValues))
    --run.replayTo;
  run.keptNext = initial.size();
  Explain("resuming '" + options.output + "' after step " + std::to_string(whole) + " of " +
          std::to_string(run.target) + ", from '" + part + "'");
  return true;
}

// A step computed anew where the kept part has it: both must agree.
bool AgreesWithKept(RecordingRun& run, uint32_t step, int taken) {
  const size_t from = run.keptEnds[step - 1], to = run.keptEnds[step];
  const size_t count = static_cast<size_t>(taken);
  if (to - from == count && run.pending.size() >= count &&
      std::equal(run.pending.end() - static_cast<ptrdiff_t>(count), run.pending.end(),
                 run.kept.begin() + static_cast<ptrdiff_t>(from)))
    return true;
  ClearProgress(run.bar);
  const std::string part = KeptPartName(run.options.output);
  return Fail(run, kExitCannotCreate,
              "'" + part + "' does not continue this recording: its values of step " + std::to_string(step) +
                  " are not those the view and path give (a damaged file, or one of " + "another recording)",
              true);
}

// From here on an interruption keeps what is written, and says how to go on.
bool KeepOnInterruption(RecordingRun& run) {
  const RecorderOptions& options = run.options;
  run.lastFlush = std::chrono::steady_clock::now();
  if (options.arguments.empty()) return true;
  if (!Flush(run.output, run.pending, run.error))
    return Fail(run, kExitWriteFailed, "cannot write '" + options.output + "': " + run.error, true);
  const std::string part = KeptPartName(options.output);
  const std::string note = std::string(options.progress ? "\r\033[K" : "") + ProgramName() +
                           ": interrupted; the recording so far is kept as '" + part + "': zoomrec --resume " +
                           options.output + " continues it\n";
  const std::string text = ResumeText(NewResumeRecord(options.arguments, options.argumentsDirectory, run.path));
  // Without the means to go on, the part is removed as any unfinished file.
  KeepOutputOnSignal(run.output, KeptOutput{part, note, ResumeFileName(options.output), text});
  return true;
}

// The recorder on its first frame, then the path file when it was missing
// and the recording's file.
bool StartRecording(RecordingRun& run) {
  const RecorderOptions& options = run.options;
  run.stretches = WalkedStretches(run.path, std::min(run.limit, run.target + kLongestSearchForValues));
  StartRecorder(run.recorder, options.view, run.stretches, run.target);
  std::vector<uint8_t>& first = run.pending;
  first.reserve(kFlushBytes);
  RecordInitialFrame(run.recorder, run.frame, &first);
  if (FirstViewUniform(run.recorder, first))
    return Fail(run, kExitUsage,
                "the first view is uniform: every pixel has the same value, so the zoom would "
                "show nothing; choose a centre on the boundary of the set");
  if (!run.pathExists && !WriteWholeFile(options.pathFile, run.path, run.error))
    return Fail(run, kExitCannotCreate, "cannot write path file '" + options.pathFile + "': " + run.error);
  if (options.resume && !TakeKeptPart(run, first)) return false;
  if (!StartOutputFile(run.output, options.output, run.error))
    return Fail(run, kExitCannotCreate, "cannot create '" + options.output + "': " + run.error);
  run.endFrame.assign(run.frame.pixels, run.frame.pixels + kFrameBytes);
  return run.verifyTo > 0 || KeepOnInterruption(run);
}

// Steps in extended exponents, past where the deep engine's offsets fit a
// double, cost this many times those before them (4 to 7 at the built-in
// places past zoom 1e290).
constexpr double kExtendedStepCost = 5;

// The first step whose pixels lie closer than a double's exponent reaches.
uint32_t ExtendedFrom(const Recorder& recorder) {
  if (recorder.deepFrom == UINT32_MAX) return UINT32_MAX;
  const double log2Smallest =
      std::log2(kSmallestShallowOffset.mantissa) + static_cast<double>(kSmallestShallowOffset.exponent);
  const double log2First =
      std::log2(recorder.view.width / kFrameWidth) + static_cast<double>(recorder.view.widthExponent);
  const double steps = std::ceil((log2First - log2Smallest) / std::log2(kZoomPerStep));
  return steps <= 0 ? 0 : static_cast<uint32_t>(std::min(steps, static_cast<double>(UINT32_MAX - 1)));
}

// The time left: each kind of step at the pace of its kind where that is
// timed, the steps of extended exponents ahead at kExtendedStepCost times
// the pace of those before.
double SecondsLeft(const RecordingRun& run, uint32_t step) {
  const bool fresh = run.pace.steps.size() >= 4 || run.earlierPace.steps.empty();
  const StepPace& pace = fresh ? run.pace : run.earlierPace;
  const uint32_t from = fresh ? run.paceFrom : run.earlierPaceFrom;
  const ZoomView& view = run.options.view;
  auto left = [&](uint32_t last) {
    return last <= step ? 0 : SecondsLeft(pace, last - from, LimitsOverSteps(view, step + 1, last));
  };
  // A pace restarted at a step is timed from the step before it.
  if (from + 1 >= run.extendedFrom || run.target <= run.extendedFrom) return left(run.target);
  const double before = left(run.extendedFrom);
  return before + kExtendedStepCost * (left(run.target) - before);
}

// The pace from this step on, of another kind of step.
void RestartPace(RecordingRun& run, uint32_t step) {
  run.earlierPace = std::move(run.pace);
  run.earlierPaceFrom = run.paceFrom;
  run.pace = StepPace{};
  run.paceFrom = step;
  run.paceStart = std::chrono::steady_clock::now();
  NotePace(run.pace, 0, 0, StepIterationLimit(run.options.view, step));
}

// Once the first steps have set the pace (true then): the line before long
// work, when the whole recording is forecast to take long.
bool Paced(RecordingRun& run, uint32_t step) {
  if (step <= run.paceFrom) return false;
  const uint32_t timed = step - run.paceFrom;
  if (step >= run.target || timed % kPaceEvery != 0 || (timed < kPacingSteps && Since(run.start) < kPacingSeconds))
    return false;
  const ZoomView& view = run.options.view;
  const double sofar = Since(run.began);
  const PaceForecast forecast =
      ForecastLeft(run.pace, run.target - run.paceFrom, LimitsOverSteps(view, step + 1, run.target));
  if (forecast.fitted <= 0) return false;
  const double byDepth = std::max(forecast.byWeight, SecondsLeft(run, step));
  if (sofar + byDepth >= kLongWorkSeconds) {
    ClearProgress(run.bar);
    Explain(
        LongWorkLine(view, run.target, run.recorder.maxIterations, timed, sofar + forecast.atPace, sofar + byDepth));
  }
  return true;
}

// The check's measures of a step, and the step as the one playback ends on
// when it takes values.
void NoteStep(RecordingRun& run, uint32_t step, int taken) {
  const bool check = run.options.check;
  if (check) {
    AddTrackingError(run.recorder, run.tracking);
    if (step % kCheckEvery == 0) NoteAgreement(run.done, run.recorder, run.frame);
  }
  if (taken == 0 && step != 1) return;
  run.done.steps = step;
  run.done.colouring = run.recorder.view.colouring;
  std::memcpy(run.endFrame.data(), run.frame.pixels, kFrameBytes);
  if (check) {
    run.done.tracking = run.tracking;
    run.recorderAtEnd = run.recorder;
  }
}

// Step after step into the file, up to the first step from the target on
// that takes values, or until the picture takes no more.
bool RecordSteps(RecordingRun& run) {
  const RecorderOptions& options = run.options;
  const ZoomView& view = options.view;
  const uint32_t target = run.target;
  run.start = std::chrono::steady_clock::now();
  if (options.progress) StartProgress(run.bar);
  run.extendedFrom = ExtendedFrom(run.recorder);
  RestartPace(run, run.verifyTo);
  bool paced = false, written = true;
  for (uint32_t step = 1; step <= run.stretches.size() && written; ++step) {
    const uint8_t a = run.stretches[step - 1];
    const int taken = step <= run.replayTo
                          ? ReplayStep(run.recorder, run.frame, a, run.kept, run.keptNext, &run.pending)
                          : RecordStep(run.recorder, run.frame, a, &run.pending);
    if (step <= run.verifyTo && step > run.replayTo && !AgreesWithKept(run, step, taken)) return false;
    if (taken < 0) return Fail(run, kExitCannotCreate, "the kept part ends within step " + std::to_string(step), true);
    if (step == run.verifyTo) {
      if (!KeepOnInterruption(run)) return false;
      run.start = std::chrono::steady_clock::now();
      RestartPace(run, step);
    } else if (step == run.recorder.deepFrom || step == run.extendedFrom) {
      RestartPace(run, step - 1);
    }
    if (step > run.paceFrom && step <= target && (step - run.paceFrom) % kPaceEvery == 0)
      NotePace(run.pace, step - run.paceFrom, Since(run.paceStart), StepIterationLimit(view, step));
    if (!paced) paced = Paced(run, step);
    NoteStep(run, step, taken);
    // Slow steps go to the file every second, so that an interruption
    // loses little of them.
    if (run.pending.size() >= kFlushBytes || (step > run.verifyTo && Since(run.lastFlush) >= 1)) {
      written = Flush(run.output, run.pending, run.error);
      FlushOutput(run.output);
      run.lastFlush = std::chrono::steady_clock::now();
    }
    if (options.progress && (step % 16 == 0 || step == target)) {
      const double left = SecondsLeft(run, step);
      DrawProgress(run.bar, ProgressText(run, std::min(step, target), step, left));
    }
    if (step >= target && taken > 0) break;
    // A picture of one colour stays so: no step takes a value again.
    if (taken == 0 && (run.uniform = Uniform(run.frame))) break;
  }
  if (written) written = Flush(run.output, run.pending, run.error);
  if (!written) return Fail(run, kExitWriteFailed, "cannot write '" + options.output + "': " + run.error, true);
  return true;
}

// The check's measures that come once the recording is written: the path
// followed far past the recording, and the last frame against full renders.
void CheckRecording(RecordingRun& run) {
  const RecorderOptions& options = run.options;
  RecordedZoom& done = run.done;
  ProgressBar bar;
  if (options.progress) StartProgress(bar);
  char what[96];
  std::snprintf(what, sizeof what, " checking the path's tracking over %u steps", options.checkedPathSteps);
  done.pathTracking = TrackPath(run.path, options.checkedPathSteps, [&](double share) {
    if (ProgressDue(bar)) DrawProgress(bar, BarLine(share, what, bar.columns));
  });
  DrawProgress(bar, BarLine(1, " checking the last frame against full renders", bar.columns));
  const FrameBuffer last{run.endFrame.data()};
  done.differing = DifferenceFromIdealRender(run.recorderAtEnd, last);
  NoteAgreement(done, run.recorderAtEnd, last);
  ClearProgress(bar);
}

// The file put under its name, then the check's measures of the last frame
// and the last frame's picture.
bool FinishRecording(RecordingRun& run) {
  const RecorderOptions& options = run.options;
  RecordedZoom& done = run.done;
  if (options.progress) EndProgress(run.bar, ProgressText(run, done.steps, done.steps, 0));
  if (done.steps < run.target) Explain(EarlyEnd(options.view, done.steps, run.target, run.uniform));
  if (!CloseOutputFile(run.output, true, run.error))
    return Fail(run, kExitWriteFailed, "cannot write '" + options.output + "': " + run.error);
  HoldEndingSignals();
  const bool committed = CommitOutputFile(run.output, run.error);
  // Once the recording is whole, what an interruption kept of it is spent.
  if (committed && run.keptSpent) {
    unlink(KeptPartName(options.output).c_str());
    unlink(ResumeFileName(options.output).c_str());
  }
  ReleaseEndingSignals();
  if (!committed) return Fail(run, kExitCannotCreate, "cannot create '" + options.output + "': " + run.error);
  done.bytes = run.recorder.valueCount;
  if (options.check) CheckRecording(run);
  if (!options.lastFrame.empty()) {
    uint8_t registers[kColourRegisterBytes];
    PreviewPalette(registers);
    if (!WriteIndexedPng(options.lastFrame, run.endFrame.data(), registers, run.error))
      return Fail(run, kExitWriteFailed, "cannot write '" + options.lastFrame + "': " + run.error);
  }
  return true;
}

}  // namespace

std::string ViewProblem(const ZoomView& view) {
  const std::pair<const char*, double> parts[] = {{"--center", view.centreRe},
                                                  {"--center", view.centreIm},
                                                  {"--julia", view.juliaRe},
                                                  {"--julia", view.juliaIm},
                                                  {"--width", view.width}};
  for (const auto& [option, value] : parts)
    if (!std::isfinite(value)) return std::string(option) + " " + NumberText(value) + " is not a finite number";
  if (!(view.width > 0)) return "--width must be a positive number, not " + NumberText(view.width);
  if (view.width > kWidestView)
    return "--width " + NumberText(view.width) + " is too wide: the set lies within 2 of the origin; at most " +
           NumberText(kWidestView);
  if (std::fabs(view.centreRe) > kFarthestCoordinate || std::fabs(view.centreIm) > kFarthestCoordinate)
    return "--center " + NumberText(view.centreRe) + " " + NumberText(view.centreIm) +
           " lies outside the plane the set is drawn in: both parts at most " + NumberText(kFarthestCoordinate) +
           " from 0";
  if (view.julia && (std::fabs(view.juliaRe) > kFarthestCoordinate || std::fabs(view.juliaIm) > kFarthestCoordinate))
    return "--julia " + NumberText(view.juliaRe) + " " + NumberText(view.juliaIm) +
           " lies outside the plane: both parts at most " + NumberText(kFarthestCoordinate) + " from 0";
  return "";
}

int RecordingName(const std::string& given, std::string& name, std::string& error) {
  const size_t slash = given.rfind('/');
  const std::string base = slash == std::string::npos ? given : given.substr(slash + 1);
  struct stat info {};
  if (base.empty() || base == "." || base == ".." || (stat(given.c_str(), &info) == 0 && S_ISDIR(info.st_mode))) {
    error = "cannot create '" + given + "': it is a folder; name the recording, for example zoom0001.fra";
    return kExitCannotCreate;
  }
  const size_t dot = base.rfind('.');
  if (dot == std::string::npos || dot == 0) {
    name = given + ".fra";
    return 0;
  }
  if (Lowercase(base.substr(dot)) != ".fra") {
    error = "'" + given + "' does not end in .fra: recordings are .fra files (zoomplay plays zoom*.fra when " +
            "given no name)";
    return kExitUsage;
  }
  name = given;
  return 0;
}

RecordedZoom RecordZoom(const RecorderOptions& options) {
  RecordingRun run{options};
  if (!PlanSteps(run)) return run.failure;
  run.began = std::chrono::steady_clock::now();
  if (!TakePath(run)) return run.failure;
  if (!CutSteps(run)) return run.failure;
  const OwnedFrame owned;  // released on every way out
  run.frame = owned.frame;
  if (!CheckResumedPath(run) || !StartRecording(run) || !RecordSteps(run) || !FinishRecording(run)) return run.failure;
  return run.done;
}

namespace {

// The colouring as options that make it again, the knee chosen included.
std::string ColouringSummary(const Colouring& colouring) {
  std::string text = std::string("colours: --colours ") + ColouringNameOf(colouring.transfer);
  if (colouring.transfer == ColourTransfer::kCount) return text + "\n";
  char numbers[96];
  std::snprintf(numbers, sizeof numbers, " --density %.17g", colouring.density);
  text += numbers;
  if (colouring.transfer == ColourTransfer::kLogarithm && std::isfinite(colouring.knee)) {
    std::snprintf(numbers, sizeof numbers, " --knee %.17g", colouring.knee);
    text += numbers;
  }
  return text + "\n";
}

}  // namespace

std::string RecordingSummary(const RecorderOptions& options, const RecordedZoom& done) {
  const double bytes = static_cast<double>(done.bytes);
  char text[512];
  std::snprintf(text, sizeof text, "zoomrec: %u steps, %.0f bytes, %.1f values per step, zoom %s, in ", done.steps,
                bytes, done.steps ? (bytes - kInitialFrameValues) / done.steps : 0.0,
                ZoomText(options.view, done.steps).c_str());
  std::string summary = text + options.output + "\n" + ColouringSummary(done.colouring);
  if (options.check) {
    std::snprintf(text, sizeof text, "tracking error: largest %.2f px, mean %.3f px over %u steps\n",
                  done.tracking.largest, done.tracking.Mean(), done.steps);
    summary += text;
    summary +=
        "  how far the recording's columns and rows stand from where a true zoom puts them (the\n"
        "  design keeps every line within 1.45 px)\n";
    const PathTracking& path = done.pathTracking;
    std::snprintf(text, sizeof text,
                  "path tracking: largest %.2f px, mean %.3f px over %u steps of the path; first %u steps: largest "
                  "%.2f px, mean %.3f px; %u steps from each wrap: largest %.2f px, mean %.3f px\n",
                  path.overall.largest, path.overall.Mean(), options.checkedPathSteps, kTrackedFirstSteps,
                  path.firstSteps.largest, path.firstSteps.Mean(), kTrackedFirstSteps, path.afterWraps.largest,
                  path.afterWraps.Mean());
    summary += text;
    summary += "  the same for the path file alone, followed far past this recording and across its wraps\n";
    std::snprintf(text, sizeof text, "final frame: %.2f%% of pixels differ from a full render of the ideal view\n",
                  100 * done.differing);
    summary += text;
    summary +=
        "  no fault: a pixel keeps the value of the point it was computed at while the zoom moves\n"
        "  it by a fraction of a pixel, and where escape counts change from pixel to pixel (deep in\n"
        "  a zoom, most of the picture) that shift alone changes the value\n";
    std::snprintf(text, sizeof text,
                  "worst frame: %.2f%% of pixels agree with a full render at their grid coordinates (step %u), "
                  "%.3f%% black where the point escapes\n",
                  100 * done.worstAgreement.agreeing, done.worstAgreementStep, 100 * done.worstAgreement.falseBlack);
    summary += text;
    summary +=
        "  the figure that should be near 100%: every pixel shows the value of the point it stands\n"
        "  for (checked every " +
        std::to_string(kCheckEvery) +
        " steps and at the end); black should be near 0%: a pixel shown\n"
        "  as inside the set whose point escapes\n";
  }
  return summary;
}
