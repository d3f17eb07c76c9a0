#include "datafiles/datafiles.h"
#include "player/showing.h"

namespace {

// A showing's stretch parameters and values from a recording with its path
// file.
struct RecordedShowing {
  ZoomPath path;
  RecordingStream recording;
};

uint8_t NextStretch(RecordedShowing& showing) { return NextStretchParameter(showing.path); }

void StretchAndRefill(FrameBuffer frame, uint8_t a, RecordedShowing& showing) {
  StretchFrame(frame, a);
  RefillInsertedLines(frame, a, showing.recording);
}

bool UsedUp(const RecordedShowing& showing) { return showing.recording.consumed >= showing.recording.size; }

// How far the showing has come, for the export's progress bar: the
// recording's values taken against its size.
int32_t Progress(const RecordedShowing& showing) { return showing.recording.consumed; }
int32_t Length(const RecordedShowing& showing) { return showing.recording.size; }

[[noreturn]] void NoRecording(const std::string& pattern) {
  RuntimeError(kErrorFileNotFound, kSiteFindRecording, "no recording matches '" + pattern + "'");
}

}  // namespace

void RunRecordedShowing(Run& run) {
  RecordedShowing showing;
  if (!OpenZoomPath(showing.path))
    RuntimeError(kErrorFileNotFound, kSiteFindZoomPath,
                 std::string("cannot find the path file '") + kZoomPathName + "' in the current directory");

  const std::string& argument = run.options->argument;
  const std::string pattern = argument.empty() ? kDefaultPattern : argument;
  PickedFile picked = PickRandomFile(pattern, run.search);
  if (picked.name.empty()) NoRecording(pattern);
  run.recordingName = (argument.empty() ? picked.name : argument).substr(0, kRecordingNameLength);

  OpenRecording(showing.recording, picked.folder + picked.name, picked.size);
  PlayShowing(
      run, showing,
      [&]() {
        FillInitialFrameFrom(run.frame, [&](int16_t, int16_t) { return NextRecordedValue(showing.recording); });
        RewindZoomPath(showing.path);
      },
      [&]() {
        CloseZoomPath(showing.path);
        CloseRecording(showing.recording);
      });
}
