// The progress bar on standard error, drawn only when that is a terminal and
// at most ten times a second: the export's share of the recording, and
// zoomrec's steps.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

struct ProgressBar {
  bool shown = false;
  int columns = 80;
  std::chrono::steady_clock::time_point start, lastDrawn;
  std::string lastLine;            // what the terminal shows, empty once taken off
  int32_t consumed = 0, size = 0;  // as last reported
  bool updated = false;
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

// The export's bar, with the recording's values taken against its size.
void UpdateProgress(ProgressBar& bar, int32_t consumed, int32_t size, uint32_t frames);
// Leaves the final state, with all frames written, on its own line.
void FinishProgress(ProgressBar& bar, uint32_t frames);

// The cells of a share (0..1) followed by tail, at most `width` characters;
// the tail alone when there is no room for five cells.
std::string BarLine(double share, const std::string& tail, int width);
// The export's text for a share of the recording, frames written and the
// time so far.
std::string ProgressLine(int32_t consumed, int32_t size, uint32_t frames, double elapsedSeconds, int width);
// zoomrec's text: steps recorded of all, the zoom reached, the time so far
// and the time left.
std::string RecordingProgressLine(uint32_t step, uint32_t steps, double zoom, double elapsedSeconds, int width);
// The same with the zoom as text, for zooms past any double ("1.00e1086").
std::string RecordingProgressLine(uint32_t step, uint32_t steps, const std::string& zoom, double elapsedSeconds,
                                  int width);
// The same with the time left as forecast (StepPace) instead of the pace so far.
std::string RecordingProgressLine(uint32_t step, uint32_t steps, const std::string& zoom, double elapsedSeconds,
                                  double secondsLeft, int width);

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
