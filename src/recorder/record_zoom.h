// A whole recording as zoomrec makes it: the path file, the recording and
// its last frame, with the checks of the tracking and the picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
  bool replace = false;                           // an existing recording (or interrupted one) is replaced
  // The command line that chose these options, kept beside an interrupted
  // recording for its continuation; empty: an interruption keeps nothing.
  std::vector<std::string> arguments;
  std::string argumentsDirectory;  // where names in the arguments are from; empty: here
  // Continue the interrupted recording kept under KeptPartName(output),
  // which followed the path of this digest (PathDigest).
  bool resume = false;
  std::string keptPathDigest;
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
  Colouring colouring;  // as chosen for the recording: its density and knee set
};

// Writes the path file when it is missing, then the recording and the last
// frame; nothing is left under a name whose file was not completed.
RecordedZoom RecordZoom(const RecorderOptions& options);
// The lines that end a successful run.
std::string RecordingSummary(const RecorderOptions& options, const RecordedZoom& done);

// The progress bar's line (platform/progress.h): steps recorded of all, the
// zoom reached, the time so far and the time left.
std::string RecordingProgressLine(uint32_t step, uint32_t steps, double zoom, double elapsedSeconds, int width);
// The same with the zoom as text, for zooms past any double ("1.00e1086").
std::string RecordingProgressLine(uint32_t step, uint32_t steps, const std::string& zoom, double elapsedSeconds,
                                  int width);
// The same with the time left as forecast (StepPace) instead of the pace so far.
std::string RecordingProgressLine(uint32_t step, uint32_t steps, const std::string& zoom, double elapsedSeconds,
                                  double secondsLeft, int width);

// An interrupted recording: zoomrec keeps what it wrote of NAME.fra as
// KeptPartName (its values up to some step) and, beside it, ResumeFileName:
// what zoomrec --resume NAME.fra continues it from.
std::string KeptPartName(const std::string& recording);
std::string ResumeFileName(const std::string& recording);
struct ResumeRecord {
  std::string version;                 // of the zoomrec that began it: another may take other values
  std::string directory;               // where it ran: names in its arguments are from there
  std::string pathDigest;              // PathDigest of the path it followed
  std::vector<std::string> arguments;  // its command line, the program's name left out
};
// The length and a hash of the path's bytes, as text.
std::string PathDigest(const std::vector<uint8_t>& path);
// directory: where the arguments were given, empty for here.
ResumeRecord NewResumeRecord(const std::vector<std::string>& arguments, const std::string& directory,
                             const std::vector<uint8_t>& path);
std::string ResumeText(const ResumeRecord& record);
// False with the reason when the text is no such record.
bool ReadResumeText(const std::string& text, ResumeRecord& record, std::string& error);
// The record kept beside the interrupted recording of this name; false with
// the message when there is none, or it cannot be read or continued.
bool ReadResumeFile(const std::string& recording, ResumeRecord& record, std::string& error);
// A file's whole contents; false with the reason.
bool ReadKeptFile(const std::string& name, std::vector<uint8_t>& bytes, std::string& error);
// A relative name taken from the directory where a run began.
std::string FromDirectory(const std::string& directory, const std::string& name);
// How many steps of the stretches the kept values hold whole, played on the
// frame (its initial picture, the first `used` values) as playback plays
// them, up to the step from target on that takes values, where a recording
// ends; ends[step] is then the count of values up to the end of that step.
uint32_t WholeKeptSteps(FrameBuffer frame, const std::vector<uint8_t>& stretches, uint32_t target,
                        const std::vector<uint8_t>& kept, std::vector<size_t>& ends);
