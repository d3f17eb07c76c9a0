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

// The step just taken read the path file from its start again.
bool PathRewound(const RecordedShowing& showing) { return showing.path.stepCounter == 0; }

bool UsedUp(const RecordedShowing& showing) { return showing.recording.consumed >= showing.recording.size; }

// How far the showing has come, for the export's progress bar: the
// recording's values taken against its size.
int32_t Progress(const RecordedShowing& showing) { return showing.recording.consumed; }
int32_t Length(const RecordedShowing& showing) { return showing.recording.size; }

// What to do in a folder without recordings.
constexpr const char* kNextStep =
    "to make a recording with its path file run 'zoomrec zoom0001.fra', or play the live zoom: 'zoomplay --demo'";

std::string RecordingPattern(const PlayerOptions& options) {
  return options.argument.empty() ? kDefaultPattern : options.argument;
}

// The folder that the recordings are looked for in ("" for the current one):
// the pattern's, or the one that all the names given share.
std::string RecordingFolder(const PlayerOptions& options) {
  if (options.names.empty()) return PatternFolder(RecordingPattern(options));
  const std::string folder = PatternFolder(options.names.front());
  for (const std::string& name : options.names)
    if (PatternFolder(name) != folder) return "";
  return folder;
}

bool AnyRecording(const PlayerOptions& options) {
  SearchRecord search;
  bool any = false;
  if (options.names.empty()) {
    any = FindFirst(RecordingPattern(options), kAttributePlainFiles, search) == 0;
  } else {
    for (const std::string& name : options.names) any = any || FindEntry(name, kAttributePlainFiles, search) == 0;
  }
  EndSearch(search);
  return any;
}

[[noreturn]] void NoPathFile(const PlayerOptions& options, const std::string& folder) {
  std::string text = std::string("cannot find the path file '") + kZoomPathName + "' in the current directory";
  if (!folder.empty()) text += " or in '" + folder + "'";
  text +=
      AnyRecording(options) ? "; name the one the recording was made with: --path FILE" : std::string("; ") + kNextStep;
  RuntimeError(kErrorFileNotFound, kSiteFindZoomPath, text);
}

// --path names the path file; otherwise it is dijuit.dat in the current
// folder or, when there is none, beside the recordings.
void OpenShowingPath(Run& run, ZoomPath& path) {
  const PlayerOptions& options = *run.options;
  if (!options.pathFile.empty()) {
    if (!OpenNamedZoomPath(path, options.pathFile))
      RuntimeError(kErrorFileNotFound, kSiteFindZoomPath,
                   "cannot find the path file '" + options.pathFile + "' given with --path");
    return;
  }
  if (OpenZoomPath(path)) return;
  const std::string folder = RecordingFolder(options);
  if (folder.empty() || !OpenZoomPath(path, folder)) NoPathFile(options, folder);
  if (!run.toldPathFolder)
    Explain("no path file in the current directory; playing with '" + path.name + "' beside the recordings");
  run.toldPathFolder = true;
}

[[noreturn]] void NoRecording(const std::string& what, bool nextStep) {
  RuntimeError(kErrorFileNotFound, kSiteFindRecording, what + (nextStep ? std::string("; ") + kNextStep : ""));
}

// One of the names given, as a pattern's match is chosen.
PickedFile PickGivenName(const PlayerOptions& options) {
  std::vector<std::string> skipped;
  PickedFile picked = PickRandomName(options.names, skipped);
  if (picked.name.empty())
    NoRecording("none of the " + std::to_string(options.names.size()) + " names given is a recording file", false);
  for (const std::string& name : skipped) Explain("'" + name + "' is no recording file; it is left out");
  return picked;
}

}  // namespace

void RunRecordedShowing(Run& run) {
  RecordedShowing showing;
  OpenShowingPath(run, showing.path);

  const std::string& argument = run.options->argument;
  const std::string pattern = RecordingPattern(*run.options);
  PickedFile picked;
  if (!run.options->names.empty()) {
    picked = PickGivenName(*run.options);
    run.recordingName = picked.name.substr(0, kRecordingNameLength);
  } else {
    picked = PickRandomFile(pattern, run.search);
    if (picked.name.empty()) NoRecording("no recording matches '" + pattern + "'", argument.empty());
    run.recordingName = (argument.empty() ? picked.name : argument).substr(0, kRecordingNameLength);
  }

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
