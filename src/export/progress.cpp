#include <algorithm>
#include <cstdio>

#include "export/progress.h"

std::string ProgressLine(int32_t consumed, int32_t size, uint32_t frames, double elapsedSeconds, int width) {
  const double share = size > 0 ? std::clamp(static_cast<double>(consumed) / size, 0.0, 1.0) : 1.0;
  // Too early, the first frame's values (a third of a small recording)
  // would promise far too little time left.
  const bool estimable = share > 0 && elapsedSeconds >= 0.5;
  const std::string left = share >= 1 ? "0:00" : estimable ? ClockText(elapsedSeconds * (1 - share) / share) : "--:--";
  char text[96];
  // The share is of the recording's values, not of the frames: deeper in a
  // zoom a step takes more values, so the frames written run ahead of it.
  std::snprintf(text, sizeof text, " %3d%% read  %u frames written  %s left", static_cast<int>(share * 100), frames,
                left.c_str());
  return BarLine(share, text, width);
}

void UpdateProgress(ExportProgress& progress, int32_t consumed, int32_t size, uint32_t frames) {
  ProgressBar& bar = progress.bar;
  if (!bar.shown) return;
  progress.consumed = consumed;
  progress.size = size;
  progress.updated = true;
  if (ProgressDue(bar)) DrawProgress(bar, ProgressLine(consumed, size, frames, ProgressSeconds(bar), bar.columns));
}

void FinishProgress(ExportProgress& progress, uint32_t frames) {
  ProgressBar& bar = progress.bar;
  if (!bar.shown || !progress.updated) return;
  EndProgress(bar, ProgressLine(progress.consumed, progress.size, frames, ProgressSeconds(bar), bar.columns));
  progress.updated = false;
}
