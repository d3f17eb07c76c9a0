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

#include "export/export.h"
#include "platform/dirsearch.h"
#include "platform/files.h"
#include "platform/runtime.h"
#include "recorder/recorder.h"

namespace {

// Values kept in memory before they go to the file.
constexpr size_t kFlushBytes = 1u << 20;

bool FileExists(const std::string& name) {
  struct stat info {};
  return stat(name.c_str(), &info) == 0;
}

// The path file as zoomplay reads it: opened as zoomplay opens its data
// files (a regular file only; a FIFO or a device is refused, never waited
// for or read without end), and only the bytes that playback ever reaches.
// False with the reason in error.
bool ReadPathFile(const std::string& name, std::vector<uint8_t>& path, std::string& error) {
  DataFile file;
  int16_t failure = OpenDataFile(file, name);
  struct stat info {};
  if (failure == 0 && fstat(file.descriptor, &info) != 0) failure = ErrorNumberFromErrno(errno);
  const uint64_t size = failure == 0 ? static_cast<uint64_t>(info.st_size) : 0;
  const size_t played = PathBytesPlayed(size);
  path.clear();
  while (failure == 0 && path.size() < played && !(file.atEnd && file.position == file.filled)) {
    if (file.position == file.filled) {
      failure = RefillDataFile(file);
      continue;
    }
    const size_t n = std::min(file.filled - file.position, played - path.size());
    path.insert(path.end(), file.buffer + file.position, file.buffer + file.position + n);
    file.position += n;
  }
  if (failure) error = FailureReason(file, failure);
  CloseDataFile(file);
  if (failure == 0 && played < size)
    Explain("the path file '" + name + "' holds " + std::to_string(size) +
            " bytes, but a path's length counts in 16 bits: zoomplay plays only its first " + std::to_string(played) +
            ", and so the recording follows only those");
  return failure == 0;
}

RecordedZoom Failed(int exitCode, const std::string& message, OutputFile* output = nullptr) {
  if (output) DiscardOutputFile(*output);
  RecordedZoom failed;
  failed.exitCode = exitCode;
  failed.error = message;
  return failed;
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

// The bar of the steps recorded so far, with the zoom of the step `at`.
std::string ProgressText(const ProgressBar& bar, const ZoomView& view, uint32_t shown, uint32_t steps, uint32_t at,
                         double elapsed, double left) {
  return RecordingProgressLine(shown, steps, ZoomText(view, at), elapsed, left, bar.columns);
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

}  // namespace

std::string ViewProblem(const ZoomView& view) {
  for (double v : {view.centreRe, view.centreIm, view.juliaRe, view.juliaIm, view.width})
    if (!std::isfinite(v)) return "coordinates must be finite numbers";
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
  const ZoomView& view = options.view;
  const std::string problem = ViewProblem(view);
  if (!problem.empty()) return Failed(kExitUsage, problem);
  // Mandelbrot views go on past double precision as far as the centre's
  // digits name a point; Julia views stop where doubles do.
  const uint32_t limit = DepthStepLimit(view);
  const bool digitsBind = !view.julia && DigitsStepLimit(view) > PrecisionStepLimit(view);
  const std::string digitsReason = "deeper than zoom " + DigitsDepthText(view) +
                                   " the centre's digits name no particular point (pixels would come closer than "
                                   "ten units of its last digit); give the centre with more digits";
  if (limit == 0) {
    if (view.julia)
      return Failed(kExitUsage,
                    "the view is too narrow for double precision at this centre: neighbouring pixels "
                    "would share their coordinates; try a --width of at least " +
                        NarrowestWidthText(view));
    return Failed(kExitUsage, "the view is too narrow for the precision of its centre: " + digitsReason +
                                  ", or try a --width of at least " + NarrowestWidthText(view));
  }
  // The names written at the end, checked before anything is recorded.
  for (const std::string* name : {&options.output, &options.lastFrame}) {
    if (name->empty()) continue;
    const std::string problem = OutputNameProblem(*name);
    if (!problem.empty()) return Failed(kExitCannotCreate, problem);
  }
  uint32_t target = options.steps ? options.steps : limit;
  if (target > limit) {
    Explain("recording " + std::to_string(limit) + " steps, not " + std::to_string(target) + ": " +
            (digitsBind ? digitsReason
                        : "deeper, neighbouring pixels would come closer than double precision can tell apart (zoom " +
                              ZoomText(view, limit) + ")"));
    target = limit;
  }

  const auto began = std::chrono::steady_clock::now();
  std::string error;
  std::vector<uint8_t> path;
  const std::string& pathFile = options.pathFile;
  const bool pathExists = FileExists(pathFile);
  if (pathExists) {
    if (!ReadPathFile(pathFile, path, error))
      return Failed(kExitCannotCreate, "cannot read path file '" + pathFile + "': " + error);
  } else {
    path = DefaultTrackingPath();
  }

  const OwnedFrame owned;  // released on every way out
  FrameBuffer frame = owned.frame;
  Recorder recorder;
  const std::vector<uint8_t> stretches = WalkedStretches(path, std::min(limit, target + kLongestSearchForValues));
  StartRecorder(recorder, view, stretches, target);
  std::vector<uint8_t> pending;
  pending.reserve(kFlushBytes);
  RecordInitialFrame(recorder, frame, &pending);
  if (std::all_of(pending.begin(), pending.end(), [&](uint8_t v) { return v == pending[0]; }))
    return Failed(kExitUsage,
                  "the first view is uniform: every pixel has the same value, so the zoom would "
                  "show nothing; choose a centre on the boundary of the set");

  if (!pathExists && !WriteWholeFile(pathFile, path, error))
    return Failed(kExitCannotCreate, "cannot write path file '" + pathFile + "': " + error);
  // Its temporary goes on every way out, an ending signal included (the
  // clean-up list of platform/shutdown.h).
  OutputFile output;
  if (!StartOutputFile(output, options.output, error))
    return Failed(kExitCannotCreate, "cannot create '" + options.output + "': " + error);

  // Playback ends after the first step that uses the last value, so the
  // recording ends on a step that takes values; the frame of that step is
  // the one playback ends on.
  std::vector<uint8_t> endFrame(frame.pixels, frame.pixels + kFrameBytes);
  RecordedZoom done;
  TrackingError tracking;
  Recorder recorderAtEnd;  // for the check: the view of the step playback ends on
  const auto start = std::chrono::steady_clock::now();
  auto since = [](std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
  };
  auto elapsed = [&]() { return since(start); };
  ProgressBar bar;
  if (options.progress) StartProgress(bar);
  StepPace pace;
  NotePace(pace, 0, 0, StepIterationLimit(view, 0));
  auto left = [&](uint32_t at) { return SecondsLeft(pace, target, LimitsOverSteps(view, at + 1, target)); };
  bool paced = false;
  bool written = true, uniform = false;
  uint32_t step = 1;
  for (; step <= stretches.size() && written; ++step) {
    const int taken = RecordStep(recorder, frame, stretches[step - 1], &pending);
    if (step <= target && step % kPaceEvery == 0) NotePace(pace, step, elapsed(), StepIterationLimit(view, step));
    if (!paced && step < target && step % kPaceEvery == 0 && (step >= kPacingSteps || since(began) >= kPacingSeconds)) {
      paced = true;
      const double sofar = since(began);
      const PaceForecast forecast = ForecastLeft(pace, target, LimitsOverSteps(view, step + 1, target));
      if (sofar + forecast.byWeight >= kLongWorkSeconds) {
        ClearProgress(bar);
        Explain(LongWorkLine(view, target, recorder.maxIterations, step, sofar + forecast.atPace,
                             sofar + forecast.byWeight));
      }
    }
    if (options.check) {
      AddTrackingError(recorder, tracking);
      if (step % kCheckEvery == 0) NoteAgreement(done, recorder, frame);
    }
    if (taken > 0 || step == 1) {
      done.steps = step;
      std::memcpy(endFrame.data(), frame.pixels, kFrameBytes);
      if (options.check) {
        done.tracking = tracking;
        recorderAtEnd = recorder;
      }
    }
    if (pending.size() >= kFlushBytes) written = Flush(output, pending, error);
    if (options.progress && (step % 16 == 0 || step == target))
      DrawProgress(bar, ProgressText(bar, view, std::min(step, target), target, step, elapsed(), left(step)));
    if (step >= target && taken > 0) break;
    // A picture of one colour stays so: no step takes a value again.
    if (taken == 0 && (uniform = Uniform(frame))) break;
  }
  if (written) written = Flush(output, pending, error);
  if (!written) return Failed(kExitWriteFailed, "cannot write '" + options.output + "': " + error, &output);
  if (options.progress) EndProgress(bar, ProgressText(bar, view, done.steps, target, done.steps, elapsed(), 0));
  if (done.steps < target) Explain(EarlyEnd(view, done.steps, target, uniform));
  if (!CloseOutputFile(output, true, error))
    return Failed(kExitWriteFailed, "cannot write '" + options.output + "': " + error);
  if (!CommitOutputFile(output, error))
    return Failed(kExitCannotCreate, "cannot create '" + options.output + "': " + error);

  done.bytes = recorder.valueCount;
  if (options.check) {
    done.pathTracking = TrackPath(path, options.checkedPathSteps);
    const FrameBuffer last{endFrame.data()};
    done.differing = DifferenceFromIdealRender(recorderAtEnd, last);
    NoteAgreement(done, recorderAtEnd, last);
  }
  if (!options.lastFrame.empty()) {
    uint8_t registers[kColourRegisterBytes];
    PreviewPalette(registers);
    if (!WriteIndexedPng(options.lastFrame, endFrame.data(), registers, error))
      return Failed(kExitWriteFailed, "cannot write '" + options.lastFrame + "': " + error);
  }
  return done;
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
