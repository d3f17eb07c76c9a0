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
  const double share = steps > 0 ? static_cast<double>(step) / steps : 1.0;
  const double left = step ? elapsedSeconds * (steps - step) / step : 0;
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
