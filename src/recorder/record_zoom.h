// A whole recording as zoomrec makes it: the path file, the recording and
// its last frame, with the checks of the tracking and the picture.
#pragma once

#include <cstdint>
#include <string>

#include "recorder/grid.h"
#include "recorder/tracking.h"
#include "recorder/view.h"

// zoomrec --check follows the path this far, the grid alone, for the
// tracking over many wraps of the path.
constexpr uint32_t kCheckedPathSteps = 400000;

// Past the steps asked for, a recording goes on to a step that takes values
// (playback ends after the step that uses the last one), for this many
// steps at most; those steps are planned too.
constexpr uint32_t kLongestSearchForValues = 2000;

// Why a view cannot be recorded (centre, width and Julia parameter, before
// any question of precision), or empty when it can.
std::string ViewProblem(const ZoomView& view);
// The name a recording is written under: NAME.fra when the given name has no
// extension. 0, or the exit code with the reason when the name cannot be a
// recording's (a folder, another extension).
int RecordingName(const std::string& given, std::string& name, std::string& error);

struct RecorderOptions {
  ZoomView view;
  uint32_t steps = 0;                             // 0: as deep as the precision allows
  std::string pathFile = "dijuit.dat";            // followed when present, written with the tracking path when not
  std::string output;                             // the recording
  std::string lastFrame;                          // the last frame as an indexed PNG; empty for none
  bool check = false;                             // measure the tracking and the final frame
  uint32_t checkedPathSteps = kCheckedPathSteps;  // with check: how far the path's tracking is followed
  bool progress = false;                          // a progress bar on standard error
};

struct RecordedZoom {
  int exitCode = 0;                // 0, or the exit code of the failure
  std::string error;               // why it failed
  uint32_t steps = 0;              // the steps playback will take
  uint64_t bytes = 0;              // the recording's size
  TrackingError tracking;          // with check: over the recorded steps
  double differing = 0;            // with check: share of the last frame off a full render of the ideal view
  PathTracking pathTracking;       // with check: over kCheckedPathSteps of the path
  RenderAgreement worstAgreement;  // with check: of the frames compared with a full render at their grid
  uint32_t worstAgreementStep = 0;
};

// Writes the path file when it is missing, then the recording and the last
// frame; nothing is left under a name whose file was not completed.
RecordedZoom RecordZoom(const RecorderOptions& options);
// The lines that end a successful run.
std::string RecordingSummary(const RecorderOptions& options, const RecordedZoom& done);
