#include <algorithm>

#include "datafiles/datafiles.h"
#include "player/showing.h"

namespace {

// A showing's stretch parameters and values from a recording with its path
// file.
struct RecordedShowing {
  ZoomPath path;
  RecordingStream recording;
  bool initialFrameWhole = false;  // the recording held all of the initial frame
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
  if (!options.folder.empty()) return options.folder + kDefaultPattern;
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

// The bytes a path file plays, empty when it cannot be read.
std::vector<uint8_t> PlayedBytes(const std::string& name) {
  std::vector<uint8_t> bytes;
  uint64_t size = 0;
  std::string error;
  if (!ReadPlayedPath(name, bytes, size, error)) bytes.clear();
  return bytes;
}

// A recording played with another path file than it was made with is noise
// and the format cannot tell; two path files that differ are a cheap sign
// that the wrong one may be in use, so the run says once which one it plays.
void NoteOtherPathFile(Run& run, const ZoomPath& used, const std::string& otherFolder) {
  if (run.toldPathChoice || otherFolder.empty()) return;
  ZoomPath other;
  if (!OpenZoomPath(other, otherFolder)) return;
  const std::string otherName = other.name;
  CloseZoomPath(other);
  const std::vector<uint8_t> usedBytes = PlayedBytes(used.name);
  const std::vector<uint8_t> otherBytes = PlayedBytes(otherName);
  if (otherBytes.empty() || usedBytes == otherBytes) return;
  Explain("'" + used.name + "' and '" + otherName + "' are different path files; playing with '" + used.name +
          "' (the other one: --path " + otherName + ")");
  run.toldPathChoice = true;
}

// --path names the path file; otherwise it is dijuit.dat in the current
// folder or, when there is none, beside the recordings. A folder given on
// the command line comes with its own path file, tried first.
void OpenShowingPath(Run& run, ZoomPath& path) {
  const PlayerOptions& options = *run.options;
  if (!options.pathFile.empty()) {
    if (!OpenNamedZoomPath(path, options.pathFile))
      RuntimeError(kErrorFileNotFound, kSiteFindZoomPath,
                   "cannot find the path file '" + options.pathFile + "' given with --path");
    return;
  }
  const std::string folder = RecordingFolder(options);
  if (!options.folder.empty() && OpenZoomPath(path, options.folder)) {
    NoteOtherPathFile(run, path, "./");
    return;
  }
  if (OpenZoomPath(path)) {
    if (folder != "./") NoteOtherPathFile(run, path, folder);
    return;
  }
  if (folder.empty() || !OpenZoomPath(path, folder)) NoPathFile(options, folder);
  if (!run.toldPathFolder)
    Explain("no path file in the current directory; playing with '" + path.name + "' beside the recordings");
  run.toldPathFolder = true;
}

// A recording made with its path file ends with the last step's refill; one
// whose values ran out within a step was most likely made with another.
void NoteRecordingEndedWithinStep(Run& run, const RecordedShowing& showing) {
  if (run.toldEndWithinStep || !showing.initialFrameWhole || showing.recording.consumed <= showing.recording.size)
    return;
  if (run.lastKey == kKeyEscape || run.lastKey == kKeyEnter || run.stepLimitReached) return;
  Explain("'" + showing.recording.path +
          "' ran out of values in the middle of a step, which a whole recording never "
          "does with the path file it was made with: it may be cut short, or belong to another path file than '" +
          showing.path.name + "' (name that one with --path FILE)");
  run.toldEndWithinStep = true;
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

// The last step the run can reach: its step limit, or the first scripted
// key that ends it (0: none known).
uint32_t LastReachableStep(const PlayerOptions& options) {
  uint64_t last = options.stepLimit;
  for (const ScriptedKey& key : options.keys)
    if (key.code == kKeyEscape || key.code == kKeyEnter || key.code == kScriptedBreak)
      last = last == 0 ? key.step : std::min<uint64_t>(last, key.step);
  return static_cast<uint32_t>(std::min<uint64_t>(last, UINT32_MAX));
}

// A GIF's size depends on the detail of frames still to come, which the
// frames written so far do not tell: deeper in a zoom each frame holds more.
// A recording can be played ahead without a picture in a fraction of the
// export's time, so the size is foreseen before the first frame, from every
// 16th frame that will be written, encoded as the writer encodes it.
uint64_t ForeseeGifBytes(const Run& run, const RecordedShowing& showing) {
  constexpr uint32_t kSampleEvery = 16;
  std::vector<uint8_t> pathBytes;
  uint64_t pathSize = 0;
  std::string error;
  if (!ReadPlayedPath(showing.path.name, pathBytes, pathSize, error)) return 0;
  PathWalk walk{&pathBytes};
  RecordingStream recording;
  OpenRecording(recording, showing.recording.path, showing.recording.size);
  OwnedFrame owned;
  std::vector<uint8_t> screen(kDisplayBytes);
  FillInitialFrameFrom(owned.frame, [&](int16_t, int16_t) { return NextRecordedValue(recording); });
  const uint32_t every = run.options->exportOptions.every;
  const uint32_t last = LastReachableStep(*run.options);
  uint64_t bytes = 0, sampled = 0, frames = 0;
  for (uint32_t step = 1; last == 0 || step <= last; ++step) {
    const uint8_t a = NextWalkedStretch(walk);
    StretchFrame(owned.frame, a);
    RefillInsertedLines(owned.frame, a, recording);
    const bool ends = recording.consumed >= recording.size || step == last;
    if (step % every != 0 && !ends) continue;
    if (frames++ % kSampleEvery == 0) {
      PresentFrame(owned.frame, screen.data());
      bytes += GifFrameBytes(screen.data());
      ++sampled;
    }
    if (ends) break;
  }
  CloseRecording(recording);
  return sampled ? bytes * frames / sampled : 0;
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
  // One showing is the whole run when a recording was named.
  if (run.exporter.format == ExportFormat::kGif && run.options->folder.empty() &&
      (!argument.empty() || !run.options->names.empty()))
    ForeseeGifSize(run.exporter, ForeseeGifBytes(run, showing));
  PlayShowing(
      run, showing,
      [&]() {
        FillInitialFrameFrom(run.frame, [&](int16_t, int16_t) { return NextRecordedValue(showing.recording); });
        showing.initialFrameWhole = showing.recording.consumed <= showing.recording.size;
        RewindZoomPath(showing.path);
      },
      [&]() {
        NoteRecordingEndedWithinStep(run, showing);
        CloseZoomPath(showing.path);
        CloseRecording(showing.recording);
      });
}
