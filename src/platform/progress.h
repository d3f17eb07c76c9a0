// Long work on standard error: a progress bar, drawn only when that is a
// terminal and at most ten times a second (the export's share of the
// recording, zoomrec's steps), the notice before work that takes long, and
// the forecast of the time left.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

struct ProgressBar {
  bool shown = false;
  int columns = 80;
  std::chrono::steady_clock::time_point start, lastDrawn;
  std::string lastLine;  // what the terminal shows, empty once taken off
};
void StartProgress(ProgressBar& bar);
// True when the bar is shown and due to be drawn again; it counts as drawn.
bool ProgressDue(ProgressBar& bar);
void DrawProgress(ProgressBar& bar, const std::string& line);
// Draws the final line and leaves it on a line of its own.
void EndProgress(ProgressBar& bar, const std::string& line);
// Takes the bar off the line, before a message.
void ClearProgress(ProgressBar& bar);
// Seconds since the bar was started.
double ProgressSeconds(const ProgressBar& bar);

// The cells of a share (0..1) followed by tail, at most `width` characters;
// the tail alone when there is no room for five cells.
std::string BarLine(double share, const std::string& tail, int width);
// A time on the bar: "m:ss", or "h:mm:ss" from an hour.
std::string ClockText(double seconds);

// Work forecast to take longer than this says so on standard error before
// it starts, terminal or not. A sanitizer build does the same work ten
// times slower or more: what counts as long is the work, not that build.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kLongWorkSeconds = 150;
#else
constexpr double kLongWorkSeconds = 10;
#endif
// A duration for such a line: "about 40 seconds", "about 3 minutes",
// "about 2.5 hours", "about 3 days".
std::string RoughDuration(double seconds);

// The time left of work done step by step whose steps may grow slower as
// it goes (a zoom's, deeper each time). Each step has a weight, what it
// may cost beside the others (a zoom: the iteration limit of its depth).
// The time of a step is fitted to the later half of the steps done against
// the quarter before it, as a + b * weight: never less than the pace of
// the later half, never more than that pace in proportion to the weights.
struct StepPace {
  std::vector<uint32_t> steps;  // steps done, in order
  std::vector<double> seconds;  // the time when they were done
  std::vector<double> weights;  // the weight of the step then
};
void NotePace(StepPace& pace, uint32_t step, double seconds, double weight);
// Seconds from the last step noted to lastStep, the weights of those steps
// summing to weightLeft (0 before any step is noted): as fitted, at the
// pace of the later half, and with that pace in proportion to the weights.
struct PaceForecast {
  double fitted = 0, atPace = 0, byWeight = 0;
};
PaceForecast ForecastLeft(const StepPace& pace, uint32_t lastStep, double weightLeft);
inline double SecondsLeft(const StepPace& pace, uint32_t lastStep, double weightLeft) {
  return ForecastLeft(pace, lastStep, weightLeft).fitted;
}
