// zoomrec: makes a recording (and its path file) from a live zoom into the
// Mandelbrot set, to be played by zoomplay exactly as recorded.
#include <CLI/CLI.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "export/export.h"
#include "platform/shutdown.h"
#include "recorder/recorder.h"

namespace {

constexpr int kExitUsage = 64;
// Deepest recording made without --steps: the default path's first pass.
constexpr uint32_t kStepCap = kLongestPath - 1;

[[noreturn]] void Fail(int code, const std::string& message, PartFile* output = nullptr) {
  if (output) DiscardPartFile(*output);
  std::fprintf(stderr, "zoomrec: %s\n", message.c_str());
  std::exit(code);
}

bool FileExists(const std::string& name) {
  struct stat info{};
  return stat(name.c_str(), &info) == 0;
}

bool WriteWholeFile(const std::string& name, const std::vector<uint8_t>& bytes, std::string& error) {
  PartFile part;
  if (!StartPartFile(part, name, error)) return false;
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), part.file);
  return ClosePartFile(part, false, error) && CommitPartFile(part, error);
}

std::vector<uint8_t> ReadWholeFile(const std::string& name, std::string& error) {
  std::vector<uint8_t> bytes;
  FILE* f = std::fopen(name.c_str(), "rb");
  if (!f) {
    error = std::strerror(errno);
    return bytes;
  }
  uint8_t buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  if (std::ferror(f)) error = std::strerror(errno);
  std::fclose(f);
  return bytes;
}

void Flush(PartFile& output, std::vector<uint8_t>& pending) {
  if (pending.empty()) return;
  if (std::fwrite(pending.data(), 1, pending.size(), output.file) != pending.size())
    Fail(kExitWriteFailed, "cannot write '" + output.temporary + "': " + std::strerror(errno), &output);
  pending.clear();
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

std::string Clock(double seconds) {
  char text[32];
  const int s = static_cast<int>(seconds + 0.5);
  std::snprintf(text, sizeof text, "%d:%02d", s / 60, s % 60);
  return text;
}

void ShowProgress(uint32_t step, uint32_t steps, double depth, double elapsed) {
  const int width = 30;
  const int filled = static_cast<int>(width * static_cast<double>(step) / steps);
  const double left = step ? elapsed * (steps - step) / step : 0;
  std::fprintf(stderr, "\r[%.*s%*s] %u/%u steps  zoom %.3g  %s elapsed  %s left ", filled,
               "##############################", width - filled, "", step, steps, depth, Clock(elapsed).c_str(),
               Clock(left).c_str());
  std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
  SetProgramName("zoomrec");
  CLI::App app{"Records a zoom into the Mandelbrot set (or a Julia set) as OUTPUT.fra, with its path file.",
               "zoomrec"};
  ZoomView view;
  view.centreRe = -0.743643887037151;
  view.centreIm = 0.131825904205330;
  std::vector<double> centre, julia;
  uint32_t steps = 0;
  std::string pathFile = "dijuit.dat", lastFrame, outputName;
  bool check = false;
  app.add_option("--center", centre, "Centre of the zoom (default -0.743643887037151 0.131825904205330)")
      ->expected(2)
      ->type_name("RE IM");
  app.add_option("--width", view.width, "Width of the first view across the 320 columns (default 3.0)")
      ->check(CLI::PositiveNumber);
  app.add_option("--julia", julia, "Render the Julia set of this parameter instead of the Mandelbrot set")
      ->expected(2)
      ->type_name("RE IM");
  app.add_option("--maxiter", view.maxIterations, "Iteration limit (default: 1000, and 250 more for every doubling of the zoom)")
      ->check(CLI::Range(1, 100000000));
  app.add_option("--steps", steps, "Playback steps to record (default: as deep as double precision allows)")
      ->check(CLI::Range(1u, kStepCap));
  app.add_option("--path", pathFile, "Path file to follow; written with the tracking path when missing")
      ->type_name("FILE");
  app.add_option("--last-frame", lastFrame, "Write the recorder's last frame as an indexed PNG")->type_name("FILE");
  app.add_flag("--check", check, "Print the tracking error and the difference from a full render");
  app.add_option("OUTPUT", outputName, "The recording to write")->required()->type_name("OUTPUT.fra");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "zoomrec: %s\nRun 'zoomrec --help' for the options.\n", e.what());
    return kExitUsage;
  }
  if (centre.size() == 2) {
    view.centreRe = centre[0];
    view.centreIm = centre[1];
  }
  if (julia.size() == 2) {
    view.julia = true;
    view.juliaRe = julia[0];
    view.juliaIm = julia[1];
  }
  for (double v : {view.centreRe, view.centreIm, view.juliaRe, view.juliaIm, view.width})
    if (!std::isfinite(v)) Fail(kExitUsage, "coordinates must be finite numbers");

  const uint32_t limit = std::min(PrecisionLimit(view), kStepCap);
  if (limit == 0) Fail(kExitUsage, "the view is too narrow for double precision at this centre");
  uint32_t target = steps ? steps : limit;
  if (target > limit) {
    std::fprintf(stderr,
                 "zoomrec: recording %u steps, not %u: deeper, neighbouring pixels would come closer than double "
                 "precision can tell apart (zoom %.3g)\n",
                 limit, target, std::pow(kZoomPerStep, limit));
    target = limit;
  }

  std::string error;
  std::vector<uint8_t> path;
  if (FileExists(pathFile)) {
    path = ReadWholeFile(pathFile, error);
    if (!error.empty()) Fail(kExitCannotCreate, "cannot read path file '" + pathFile + "': " + error);
  } else {
    path = TrackingPath();
    if (!WriteWholeFile(pathFile, path, error))
      Fail(kExitCannotCreate, "cannot write path file '" + pathFile + "': " + error);
  }

  PartFile output;
  if (!StartPartFile(output, outputName, error))
    Fail(kExitCannotCreate, "cannot create '" + outputName + "': " + error);

  FrameBuffer frame = NewFrameBuffer();
  Recorder recorder;
  StartRecorder(recorder, view);
  std::vector<uint8_t> pending;
  pending.reserve(1 << 20);
  RecordInitialFrame(recorder, frame, &pending);

  // Playback ends after the first step that uses the last value, so the
  // recording ends on a step that takes values; the frame of that step is
  // the one playback ends on.
  std::vector<uint8_t> endFrame(frame.pixels, frame.pixels + kFrameBytes);
  uint32_t endStep = 0;
  TrackingError tracking;
  TrackingError trackingAtEnd;
  Recorder recorderAtEnd;  // for --check: the view of the step playback ends on
  PathWalk walk{&path};
  const bool progress = isatty(STDERR_FILENO);
  const auto start = std::chrono::steady_clock::now();
  for (uint32_t step = 1; step <= limit; ++step) {
    const int taken = RecordStep(recorder, frame, NextWalkedStretch(walk), &pending);
    if (check) AddTrackingError(recorder, tracking);
    if (taken > 0 || step == 1) {
      endStep = step;
      std::memcpy(endFrame.data(), frame.pixels, kFrameBytes);
      if (check) {
        trackingAtEnd = tracking;
        recorderAtEnd = recorder;
      }
    }
    if (pending.size() >= (1u << 20)) Flush(output, pending);
    if (progress && (step % 16 == 0 || step == target)) {
      std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
      ShowProgress(std::min(step, target), target, std::pow(kZoomPerStep, step), elapsed.count());
    }
    if (step >= target && (taken > 0 || step >= target + 2000)) break;
  }
  Flush(output, pending);
  if (progress) std::fputc('\n', stderr);
  const std::string writing = output.temporary;  // gone once a failed close removed it
  if (!ClosePartFile(output, true, error)) Fail(kExitWriteFailed, "cannot write '" + writing + "': " + error);
  if (!CommitPartFile(output, error)) Fail(kExitCannotCreate, "cannot create '" + outputName + "': " + error);

  const double bytes = static_cast<double>(recorder.values);
  std::printf("zoomrec: %u steps, %.0f bytes, %.1f values per step, zoom %.3g, in %s\n", endStep, bytes,
              endStep ? (bytes - kInitialFrameValues) / endStep : 0.0, std::pow(kZoomPerStep, endStep),
              outputName.c_str());
  if (check) {
    std::memcpy(frame.pixels, endFrame.data(), kFrameBytes);
    const double differing = DifferenceFromIdealRender(recorderAtEnd, frame);
    std::printf("tracking error: largest %.2f px, mean %.3f px over %u steps\n", trackingAtEnd.largest,
                trackingAtEnd.Mean(), endStep);
    std::printf("final frame: %.2f%% of pixels differ from a full render of the ideal view\n", 100 * differing);
  }
  if (!lastFrame.empty()) {
    uint8_t registers[kColourRegisterBytes];
    PreviewPalette(registers);
    if (!WriteIndexedPng(lastFrame, endFrame.data(), registers, error))
      Fail(kExitWriteFailed, "cannot write '" + lastFrame + "': " + error);
  }
  FreeFrameBuffer(frame);
  return 0;
}
