// A whole recording as zoomrec makes it: the path file, the initial frame,
// step after step into the recording file, the summary and the checks.
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "export/export.h"
#include "recorder/recorder.h"

namespace {

// Values kept in memory before they go to the file.
constexpr size_t kFlushBytes = 1u << 20;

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

RecordedZoom Failed(int exitCode, const std::string& message, PartFile* output = nullptr) {
  if (output) DiscardPartFile(*output);
  RecordedZoom failed;
  failed.exitCode = exitCode;
  failed.error = message;
  return failed;
}

bool Flush(PartFile& output, std::vector<uint8_t>& pending, std::string& error) {
  if (pending.empty()) return true;
  if (std::fwrite(pending.data(), 1, pending.size(), output.file) != pending.size()) {
    error = std::strerror(errno);
    return false;
  }
  pending.clear();
  return true;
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

RecordedZoom RecordZoom(const RecorderOptions& options) {
  const ZoomView& view = options.view;
  const uint32_t limit = std::min(PrecisionLimit(view), kStepCap);
  if (limit == 0) return Failed(kExitUsage, "the view is too narrow for double precision at this centre");
  uint32_t target = options.steps ? options.steps : limit;
  if (target > limit) {
    std::fprintf(stderr,
                 "zoomrec: recording %u steps, not %u: deeper, neighbouring pixels would come closer than double "
                 "precision can tell apart (zoom %.3g)\n",
                 limit, target, std::pow(kZoomPerStep, limit));
    target = limit;
  }

  std::string error;
  std::vector<uint8_t> path;
  const std::string& pathFile = options.pathFile;
  if (FileExists(pathFile)) {
    path = ReadWholeFile(pathFile, error);
    if (!error.empty()) return Failed(kExitCannotCreate, "cannot read path file '" + pathFile + "': " + error);
  } else {
    path = TrackingPath();
    if (!WriteWholeFile(pathFile, path, error))
      return Failed(kExitCannotCreate, "cannot write path file '" + pathFile + "': " + error);
  }

  PartFile output;
  if (!StartPartFile(output, options.output, error))
    return Failed(kExitCannotCreate, "cannot create '" + options.output + "': " + error);

  FrameBuffer frame = NewFrameBuffer();
  Recorder recorder;
  const std::vector<uint8_t> stretches = WalkedStretches(path, std::min(limit, target + kLongestSearchForValues));
  StartRecorder(recorder, view, stretches, target);
  std::vector<uint8_t> pending;
  pending.reserve(kFlushBytes);
  RecordInitialFrame(recorder, frame, &pending);

  // Playback ends after the first step that uses the last value, so the
  // recording ends on a step that takes values; the frame of that step is
  // the one playback ends on.
  std::vector<uint8_t> endFrame(frame.pixels, frame.pixels + kFrameBytes);
  RecordedZoom done;
  TrackingError tracking;
  Recorder recorderAtEnd;  // for the check: the view of the step playback ends on
  const auto start = std::chrono::steady_clock::now();
  bool written = true;
  for (uint32_t step = 1; step <= stretches.size() && written; ++step) {
    const int taken = RecordStep(recorder, frame, stretches[step - 1], &pending);
    if (options.check) AddTrackingError(recorder, tracking);
    if (taken > 0 || step == 1) {
      done.steps = step;
      std::memcpy(endFrame.data(), frame.pixels, kFrameBytes);
      if (options.check) {
        done.tracking = tracking;
        recorderAtEnd = recorder;
      }
    }
    if (pending.size() >= kFlushBytes) written = Flush(output, pending, error);
    if (options.progress && (step % 16 == 0 || step == target)) {
      std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
      ShowProgress(std::min(step, target), target, std::pow(kZoomPerStep, step), elapsed.count());
    }
    if (step >= target && taken > 0) break;
  }
  if (written) written = Flush(output, pending, error);
  FreeFrameBuffer(frame);
  if (!written) return Failed(kExitWriteFailed, "cannot write '" + output.temporary + "': " + error, &output);
  if (options.progress) std::fputc('\n', stderr);
  const std::string writing = output.temporary;  // gone once a failed close removed it
  if (!ClosePartFile(output, true, error)) return Failed(kExitWriteFailed, "cannot write '" + writing + "': " + error);
  if (!CommitPartFile(output, error))
    return Failed(kExitCannotCreate, "cannot create '" + options.output + "': " + error);

  done.bytes = recorder.values;
  if (options.check) done.differing = DifferenceFromIdealRender(recorderAtEnd, FrameBuffer{endFrame.data()});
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
  char text[256];
  std::snprintf(text, sizeof text, "zoomrec: %u steps, %.0f bytes, %.1f values per step, zoom %.3g, in ", done.steps,
                bytes, done.steps ? (bytes - kInitialFrameValues) / done.steps : 0.0,
                std::pow(kZoomPerStep, done.steps));
  std::string summary = text + options.output + "\n";
  if (options.check) {
    std::snprintf(text, sizeof text, "tracking error: largest %.2f px, mean %.3f px over %u steps\n",
                  done.tracking.largest, done.tracking.Mean(), done.steps);
    summary += text;
    std::snprintf(text, sizeof text, "final frame: %.2f%% of pixels differ from a full render of the ideal view\n",
                  100 * done.differing);
    summary += text;
  }
  return summary;
}
