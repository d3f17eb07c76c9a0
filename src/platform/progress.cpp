/*
 * Draws a one-line bar on standard error and forecasts how long stepwise work has left.
 * StartProgress comes first: it finds out whether there is a terminal and how wide it is, and
 * without one the drawing calls do nothing. ProgressDue paces the redraws, BarLine builds the text
 * and DrawProgress puts it over the last one. The forecast is separate: NotePace collects notes in
 * step order, and ForecastLeft compares their later half with the quarter before.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/progress.h"

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

}  // namespace

std::string ClockText(double seconds) {
  // Rounded before it is split, so 59.6 seconds give 1:00 and not 0:60.
  const long total = std::lround(seconds);
  char text[32];
  if (total >= 3600) std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  else std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  return text;
}

std::string BarLine(double share, const std::string& tail, int width) {
  // The brackets take two characters: width 30 with a tail of 20 leaves 8 cells.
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

void StartProgress(ProgressBar& bar) {
  bar = ProgressBar{};
  bar.shown = isatty(STDERR_FILENO);
  winsize size{};
  // One column stays free, since a line that fills the row may wrap and a carriage return would
  // then reach the wrong row.
  if (bar.shown && ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) bar.columns = size.ws_col - 1;
  bar.start = std::chrono::steady_clock::now();
  // Set back by one interval, so the first ProgressDue is true at once.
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
  // The note first must lie before last with a lower step number, or this divides by zero.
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
  // With notes at steps 1 to 8, half starts at step 4 and quarter at step 2, so the windows are
  // 4..8 and 2..4, sharing a note.
  const size_t last = pace.steps.size() - 1, half = FirstNoteFrom(pace, done / 2.0),
               quarter = FirstNoteFrom(pace, done / 4.0);
  // Too few notes for two windows: the pace so far.
  if (half >= last || quarter >= half) {
    forecast.fitted = forecast.atPace = pace.seconds.back() / done * left;
    // The last weight stands for the work done: 10 seconds at pace, 5 steps left of summed weight
    // 1000 and a last weight of 100 give 20.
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
  // The slope b is seconds per unit of weight, held to a range that keeps the fixed part of a step
  // from going negative. Say 1 second at weight 100, then 1.5 at 200: b is 0.005 and the fixed
  // part 0.5, so 10 steps weighing 3000 take 5 + 15 = 20 seconds, between 15 at pace and 22.5 by
  // weight.
  const double b = std::clamp((later.perStep - earlier.perStep) / (later.weight - earlier.weight), 0.0,
                              later.perStep / later.weight);
  forecast.fitted = std::max(forecast.atPace, (later.perStep - b * later.weight) * left + b * weightLeft);
  return forecast;
}
