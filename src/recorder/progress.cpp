// zoomrec's line on the platform's progress bar.
#include <cstdio>

#include "platform/progress.h"
#include "recorder/record_zoom.h"

// Three digits are kept, so a zoom of 1234567 reads 1.23e+06.
std::string RecordingProgressLine(uint32_t step, uint32_t steps, double zoom, double elapsedSeconds, int width) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", zoom);
  return RecordingProgressLine(step, steps, std::string(text), elapsedSeconds, width);
}

std::string RecordingProgressLine(uint32_t step, uint32_t steps, const std::string& zoom, double elapsedSeconds,
                                  int width) {
  // Assumes an even pace: 25 of 100 steps in 10 seconds leave 30. Step 0 gives 0 rather than a
  // division by zero, and step must not exceed steps, as the unsigned difference would wrap.
  const double left = step ? elapsedSeconds * (steps - step) / step : 0;
  return RecordingProgressLine(step, steps, zoom, elapsedSeconds, left, width);
}

std::string RecordingProgressLine(uint32_t step, uint32_t steps, const std::string& zoom, double elapsedSeconds,
                                  double left, int width) {
  // A recording of no steps counts as finished, which also avoids dividing by zero.
  const double share = steps > 0 ? static_cast<double>(step) / steps : 1.0;
  char text[160];
  std::snprintf(text, sizeof text, " %u/%u steps  zoom %s  %s elapsed  %s left", step, steps, zoom.c_str(),
                ClockText(elapsedSeconds).c_str(), ClockText(left).c_str());
  return BarLine(share, text, width);
}
