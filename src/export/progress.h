// The export's progress bar, on the platform's bar (platform/progress.h):
// the share of the recording's values read, and the frames written.
#pragma once

#include <cstdint>
#include <string>

#include "platform/progress.h"

struct ExportProgress {
  ProgressBar bar;
  int32_t consumed = 0, size = 0;  // as last reported
  bool updated = false;
};
inline void StartProgress(ExportProgress& progress) {
  progress = ExportProgress{};
  StartProgress(progress.bar);
}
inline void ClearProgress(ExportProgress& progress) { ClearProgress(progress.bar); }
// With the recording's values taken against its size.
void UpdateProgress(ExportProgress& progress, int32_t consumed, int32_t size, uint32_t frames);
// Leaves the final state, with all frames written, on its own line.
void FinishProgress(ExportProgress& progress, uint32_t frames);

// The text for a share of the recording, frames written and the time so far.
std::string ProgressLine(int32_t consumed, int32_t size, uint32_t frames, double elapsedSeconds, int width);
