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
#include "recorder/recorder.h"

namespace {

// Values kept in memory before they go to the file.
constexpr size_t kFlushBytes = 1u << 20;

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
  return what + RoughDuration(byLimits) + ", deeper steps slower with their iteration limits (" + pace + ")";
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
  for (const std::string* name : {&options.output, &options.lastFrame}) {
    if (name->empty()) continue;
    const std::string nameProblem = OutputNameProblem(*name);
    if (!nameProblem.empty()) return Fail(run, kExitCannotCreate, nameProblem);
  }
  run.target = options.steps ? options.steps : run.limit;
  if (run.target > run.limit) {
    Explain("recording " + std::to_string(run.limit) + " steps, not " + std::to_string(run.target) + ": " +
            (digitsBind ? digitsReason
                        : "deeper, neighbouring pixels would come closer than double precision can tell apart (zoom " +
                              ZoomText(view, run.limit) + ")"));
    run.target = run.limit;
  }
  return true;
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
  if (!StartOutputFile(run.output, options.output, run.error))
    return Fail(run, kExitCannotCreate, "cannot create '" + options.output + "': " + run.error);
  run.endFrame.assign(run.frame.pixels, run.frame.pixels + kFrameBytes);
  return true;
}

// Once the first steps have set the pace (true then): the line before long
// work, when the whole recording is forecast to take long.
bool Paced(RecordingRun& run, uint32_t step) {
  if (step >= run.target || step % kPaceEvery != 0 || (step < kPacingSteps && Since(run.began) < kPacingSeconds))
    return false;
  const ZoomView& view = run.options.view;
  const double sofar = Since(run.began);
  const PaceForecast forecast = ForecastLeft(run.pace, run.target, LimitsOverSteps(view, step + 1, run.target));
  if (sofar + forecast.byWeight >= kLongWorkSeconds) {
    ClearProgress(run.bar);
    Explain(LongWorkLine(view, run.target, run.recorder.maxIterations, step, sofar + forecast.atPace,
                         sofar + forecast.byWeight));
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
  NotePace(run.pace, 0, 0, StepIterationLimit(view, 0));
  bool paced = false, written = true;
  for (uint32_t step = 1; step <= run.stretches.size() && written; ++step) {
    const int taken = RecordStep(run.recorder, run.frame, run.stretches[step - 1], &run.pending);
    if (step <= target && step % kPaceEvery == 0)
      NotePace(run.pace, step, Since(run.start), StepIterationLimit(view, step));
    if (!paced) paced = Paced(run, step);
    NoteStep(run, step, taken);
    if (run.pending.size() >= kFlushBytes) written = Flush(run.output, run.pending, run.error);
    if (options.progress && (step % 16 == 0 || step == target)) {
      const double left = SecondsLeft(run.pace, target, LimitsOverSteps(view, step + 1, target));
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

// The file put under its name, then the check's measures of the last frame
// and the last frame's picture.
bool FinishRecording(RecordingRun& run) {
  const RecorderOptions& options = run.options;
  RecordedZoom& done = run.done;
  if (options.progress) EndProgress(run.bar, ProgressText(run, done.steps, done.steps, 0));
  if (done.steps < run.target) Explain(EarlyEnd(options.view, done.steps, run.target, run.uniform));
  if (!CloseOutputFile(run.output, true, run.error))
    return Fail(run, kExitWriteFailed, "cannot write '" + options.output + "': " + run.error);
  if (!CommitOutputFile(run.output, run.error))
    return Fail(run, kExitCannotCreate, "cannot create '" + options.output + "': " + run.error);
  done.bytes = run.recorder.valueCount;
  if (options.check) {
    done.pathTracking = TrackPath(run.path, options.checkedPathSteps);
    const FrameBuffer last{run.endFrame.data()};
    done.differing = DifferenceFromIdealRender(run.recorderAtEnd, last);
    NoteAgreement(done, run.recorderAtEnd, last);
  }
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
  const OwnedFrame owned;  // released on every way out
  run.frame = owned.frame;
  if (!StartRecording(run) || !RecordSteps(run) || !FinishRecording(run)) return run.failure;
  return run.done;
}

std::string RecordingSummary(const RecorderOptions& options, const RecordedZoom& done) {
  const double bytes = static_cast<double>(done.bytes);
  char text[512];
  std::snprintf(text, sizeof text, "zoomrec: %u steps, %.0f bytes, %.1f values per step, zoom %s, in ", done.steps,
                bytes, done.steps ? (bytes - kInitialFrameValues) / done.steps : 0.0,
                ZoomText(options.view, done.steps).c_str());
  std::string summary = text + options.output + "\n";
  if (options.check) {
    std::snprintf(text, sizeof text, "tracking error: largest %.2f px, mean %.3f px over %u steps\n",
                  done.tracking.largest, done.tracking.Mean(), done.steps);
    summary += text;
    const PathTracking& path = done.pathTracking;
    std::snprintf(text, sizeof text,
                  "path tracking: largest %.2f px, mean %.3f px over %u steps of the path; first %u steps: largest "
                  "%.2f px, mean %.3f px; %u steps from each wrap: largest %.2f px, mean %.3f px\n",
                  path.overall.largest, path.overall.Mean(), options.checkedPathSteps, kTrackedFirstSteps,
                  path.firstSteps.largest, path.firstSteps.Mean(), kTrackedFirstSteps, path.afterWraps.largest,
                  path.afterWraps.Mean());
    summary += text;
    std::snprintf(text, sizeof text, "final frame: %.2f%% of pixels differ from a full render of the ideal view\n",
                  100 * done.differing);
    summary += text;
    std::snprintf(text, sizeof text,
                  "worst frame: %.2f%% of pixels agree with a full render at their grid coordinates (step %u), "
                  "%.3f%% black where the point escapes\n",
                  100 * done.worstAgreement.agreeing, done.worstAgreementStep, 100 * done.worstAgreement.falseBlack);
    summary += text;
  }
  return summary;
}
