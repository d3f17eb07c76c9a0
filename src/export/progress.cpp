#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "export/progress.h"

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

std::string Duration(double seconds) {
  const long total = std::lround(seconds);
  char text[32];
  if (total >= 3600) std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  else std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  return text;
}

}  // namespace

std::string BarLine(double share, const std::string& tail, int width) {
  const int cells = std::clamp(width - static_cast<int>(tail.size()) - 2, 0, 40);
  if (cells < 5) {
    const std::string bare = tail.substr(tail.find_first_not_of(' '));
    return bare.substr(0, static_cast<size_t>(std::max(width, 0)));
  }
  const int filled = static_cast<int>(std::clamp(share, 0.0, 1.0) * cells);
  std::string line(static_cast<size_t>(cells) + 2, '.');
  line.front() = '[';
  line.back() = ']';
  line.replace(1, static_cast<size_t>(filled), static_cast<size_t>(filled), '#');
  line += tail;
  return line;
}

std::string ProgressLine(int32_t consumed, int32_t size, uint32_t frames, double elapsedSeconds, int width) {
  const double share = size > 0 ? std::clamp(static_cast<double>(consumed) / size, 0.0, 1.0) : 1.0;
  // Too early, the first frame's values (a third of a small recording)
  // would promise far too little time left.
  const bool estimable = share > 0 && elapsedSeconds >= 0.5;
  const std::string left = share >= 1 ? "0:00" : estimable ? Duration(elapsedSeconds * (1 - share) / share) : "--:--";
  char text[96];
  // The share is of the recording's values, not of the frames: deeper in a
  // zoom a step takes more values, so the frames written run ahead of it.
  std::snprintf(text, sizeof text, " %3d%% read  %u frames written  %s left", static_cast<int>(share * 100), frames,
                left.c_str());
  return BarLine(share, text, width);
}

std::string RecordingProgressLine(uint32_t step, uint32_t steps, double zoom, double elapsedSeconds, int width) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", zoom);
  return RecordingProgressLine(step, steps, std::string(text), elapsedSeconds, width);
}

std::string RecordingProgressLine(uint32_t step, uint32_t steps, const std::string& zoom, double elapsedSeconds,
                                  int width) {
  const double left = step ? elapsedSeconds * (steps - step) / step : 0;
  return RecordingProgressLine(step, steps, zoom, elapsedSeconds, left, width);
}

std::string RecordingProgressLine(uint32_t step, uint32_t steps, const std::string& zoom, double elapsedSeconds,
                                  double left, int width) {
  const double share = steps > 0 ? static_cast<double>(step) / steps : 1.0;
  char text[160];
  std::snprintf(text, sizeof text, " %u/%u steps  zoom %s  %s elapsed  %s left", step, steps, zoom.c_str(),
                Duration(elapsedSeconds).c_str(), Duration(left).c_str());
  return BarLine(share, text, width);
}

void StartProgress(ProgressBar& bar) {
  bar = ProgressBar{};
  bar.shown = isatty(STDERR_FILENO);
  winsize size{};
  if (bar.shown && ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) bar.columns = size.ws_col - 1;
  bar.start = std::chrono::steady_clock::now();
  bar.lastDrawn = bar.start - kRedrawInterval;
}

double ProgressSeconds(const ProgressBar& bar) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - bar.start).count();
}

bool ProgressDue(ProgressBar& bar) {
  if (!bar.shown) return false;
  const auto now = std::chrono::steady_clock::now();
  if (now - bar.lastDrawn < kRedrawInterval) return false;
  bar.lastDrawn = now;
  return true;
}

void DrawProgress(ProgressBar& bar, const std::string& line) {
  if (!bar.shown) return;
  std::fprintf(stderr, "\r%s\033[K", line.c_str());
  std::fflush(stderr);
  bar.lastLine = line;
}

void EndProgress(ProgressBar& bar, const std::string& line) {
  if (!bar.shown) return;
  DrawProgress(bar, line);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  bar.lastLine.clear();
}

void ClearProgress(ProgressBar& bar) {
  if (!bar.shown || bar.lastLine.empty()) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  bar.lastLine.clear();
}

void UpdateProgress(ProgressBar& bar, int32_t consumed, int32_t size, uint32_t frames) {
  if (!bar.shown) return;
  bar.consumed = consumed;
  bar.size = size;
  bar.updated = true;
  if (ProgressDue(bar)) DrawProgress(bar, ProgressLine(consumed, size, frames, ProgressSeconds(bar), bar.columns));
}

void FinishProgress(ProgressBar& bar, uint32_t frames) {
  if (!bar.shown || !bar.updated) return;
  EndProgress(bar, ProgressLine(bar.consumed, bar.size, frames, ProgressSeconds(bar), bar.columns));
  bar.updated = false;
}

std::string RoughDuration(double seconds) {
  char text[48];
  if (seconds < 1.5) return "about a second";
  if (seconds < 90) std::snprintf(text, sizeof text, "about %.0f seconds", std::max(1.0, std::round(seconds)));
  else if (seconds < 90 * 60) std::snprintf(text, sizeof text, "about %.0f minutes", seconds / 60);
  else if (seconds < 48 * 3600) std::snprintf(text, sizeof text, "about %.2g hours", seconds / 3600);
  else std::snprintf(text, sizeof text, "about %.2g days", seconds / 86400);
  return text;
}

void NotePace(StepPace& pace, uint32_t step, double seconds, double weight) {
  pace.steps.push_back(step);
  pace.seconds.push_back(seconds);
  pace.weights.push_back(weight);
}

namespace {

// The seconds a step and the mean weight over the notes first..last.
struct PaceWindow {
  double perStep, weight;
};
PaceWindow Window(const StepPace& pace, size_t first, size_t last) {
  double weight = 0;
  for (size_t i = first; i <= last; ++i) weight += pace.weights[i];
  const double steps = pace.steps[last] - pace.steps[first];
  return {(pace.seconds[last] - pace.seconds[first]) / steps, weight / static_cast<double>(last - first + 1)};
}

size_t FirstNoteFrom(const StepPace& pace, double step) {
  return static_cast<size_t>(std::lower_bound(pace.steps.begin(), pace.steps.end(), step) - pace.steps.begin());
}

}  // namespace

PaceForecast ForecastLeft(const StepPace& pace, uint32_t lastStep, double weightLeft) {
  PaceForecast forecast;
  if (pace.steps.empty() || pace.steps.back() == 0 || lastStep <= pace.steps.back()) return forecast;
  const uint32_t done = pace.steps.back();
  const double left = lastStep - done;
  const size_t last = pace.steps.size() - 1, half = FirstNoteFrom(pace, done / 2.0),
               quarter = FirstNoteFrom(pace, done / 4.0);
  // Too few notes for two windows: the pace so far.
  if (half >= last || quarter >= half) {
    forecast.fitted = forecast.atPace = pace.seconds.back() / done * left;
    forecast.byWeight = pace.weights.back() > 0 ? forecast.atPace * weightLeft / left / pace.weights.back() : 0;
    forecast.byWeight = std::max(forecast.byWeight, forecast.atPace);
    return forecast;
  }
  const PaceWindow later = Window(pace, half, last), earlier = Window(pace, quarter, half);
  forecast.atPace = later.perStep * left;
  forecast.byWeight = std::max(forecast.atPace, later.weight > 0 ? later.perStep / later.weight * weightLeft : 0);
  // Where the weights barely change between the windows, the time of a
  // step is too noisy a measure of what they do: the pace alone.
  forecast.fitted = forecast.atPace;
  if (!(later.weight - earlier.weight >= 0.05 * later.weight)) return forecast;
  const double b = std::clamp((later.perStep - earlier.perStep) / (later.weight - earlier.weight), 0.0,
                              later.perStep / later.weight);
  forecast.fitted = std::max(forecast.atPace, (later.perStep - b * later.weight) * left + b * weightLeft);
  return forecast;
}
