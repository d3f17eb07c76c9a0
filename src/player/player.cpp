#include <algorithm>

#include "datafiles/datafiles.h"
#include "frame/frame.h"
#include "palette/palette.h"
#include "recorder/recorder.h"
#include "player/player.h"

namespace {

// What lives for the whole run.
struct Run {
  const PlayerOptions* options;
  FrameBuffer frame;
  PaletteTempo tempo;
  uint8_t lastKey = 32;
  std::string recordingName;
  SearchRecord search;
  Exporter exporter;
  std::vector<ScriptedKey> keys;  // sorted by step, stable
  size_t nextKey = 0;
  uint32_t step = 0;  // playback steps over the whole run
  bool warnedLargeStretch = false;
  bool stepLimitReached = false;
};

void PressScriptedKeys(Run& run) {
  while (run.nextKey < run.keys.size() && run.keys[run.nextKey].step <= run.step) {
    int16_t code = run.keys[run.nextKey++].code;
    if (code == kScriptedBreak) PressBreak();
    else if (code >= kScriptedExtended) PressExtendedKey(static_cast<uint8_t>(code - kScriptedExtended));
    else PressKey(static_cast<uint8_t>(code));
  }
}

// A path byte above 157 would reach outside the frame; it stands for 157.
uint8_t SupportedStretch(Run& run, uint8_t a) {
  if (a <= kLargestStretch) return a;
  if (!run.warnedLargeStretch) {
    Explain("the path file holds values above 157; they are played as 157");
    run.warnedLargeStretch = true;
  }
  return kLargestStretch;
}

void TakeKey(Run& run) {
  run.lastKey = 32;
  PressScriptedKeys(run);
  if (!KeyWaiting()) return;
  uint8_t code = NextKeyCode();
  if (code != 0) {
    run.lastKey = code;
    return;
  }
  uint8_t scan = NextKeyCode();
  if (scan == kScanUp) SlowerPalette(run.tempo);
  else if (scan == kScanDown) FasterPalette(run.tempo);
}

// Where a showing's stretch parameters and values come from: a recording
// with its path file, or the live zoom of the demo, which computes every
// value the refill asks for and walks the recorder's own path.
struct RecordedShowing {
  ZoomPath path;
  RecordingStream recording;
};

struct LiveShowing {
  Recorder recorder;
  PathWalk walk;
  uint32_t limit = 0;
};

uint8_t NextStretch(RecordedShowing& showing) { return NextStretchParameter(showing.path); }
uint8_t NextStretch(LiveShowing& showing) { return NextWalkedStretch(showing.walk); }

void StretchAndRefill(FrameBuffer frame, uint8_t a, RecordedShowing& showing) {
  StretchFrame(frame, a);
  RefillInsertedLines(frame, a, showing.recording);
}
void StretchAndRefill(FrameBuffer frame, uint8_t a, LiveShowing& showing) {
  RecordStep(showing.recorder, frame, a, nullptr);
}

bool UsedUp(const RecordedShowing& showing) { return showing.recording.consumed >= showing.recording.size; }
bool UsedUp(const LiveShowing& showing) { return showing.recorder.step >= showing.limit; }

// How far a showing has come, for the export's progress bar: the recording's
// values taken against its size, or the live zoom's steps against its limit.
int32_t Progress(const RecordedShowing& showing) { return showing.recording.consumed; }
int32_t Progress(const LiveShowing& showing) { return static_cast<int32_t>(showing.recorder.step); }
int32_t Length(const RecordedShowing& showing) { return showing.recording.size; }
int32_t Length(const LiveShowing& showing) { return static_cast<int32_t>(showing.limit); }

// One playback step; true when the loop goes on.
template <typename Showing>
bool PlaybackStep(Run& run, Showing& showing, ShowingPalette& palette, uint8_t* screen) {
  ++run.step;
  const uint8_t a = SupportedStretch(run, NextStretch(showing));
  StretchAndRefill(run.frame, a, showing);
  PacePalette(run.tempo, palette);
  TakeKey(run);
  PresentFrame(run.frame, screen);
  ExportPresentedFrame(run.exporter, run.step, Progress(showing), Length(showing));
  // The limit ends the run even when this step also ends its showing.
  if (run.options->stepLimit && run.step >= run.options->stepLimit) run.stepLimitReached = true;
  if (run.lastKey == kKeyEscape || run.lastKey == kKeyEnter) return false;
  if (UsedUp(showing)) return false;
  return !run.stepLimitReached;
}

// From the display's opening to its close, the same for both kinds of
// showing: the palette, the initial frame, the playback loop, the key that
// came after it, then the files (closeFiles), the display and the palette.
template <typename Showing, typename FillInitialFrame, typename CloseFiles>
void PlayShowing(Run& run, Showing& showing, FillInitialFrame&& fillInitialFrame, CloseFiles&& closeFiles) {
  uint8_t* screen = DisplayMemory();
  OpenDisplay(0);
  ShowingPalette palette = SetUpShowingPalette();
  fillInitialFrame();
  while (PlaybackStep(run, showing, palette, screen)) {
  }
  if (!run.stepLimitReached && KeyWaiting()) run.lastKey = NextKeyCode();
  closeFiles();
  CloseDisplay();
  FreeShowingPalette(palette);
}

[[noreturn]] void NoRecording(const std::string& pattern) {
  RuntimeError(kErrorFileNotFound, FailureSite{kAreaRecording, kOperationFind},
               "no recording matches '" + pattern + "'");
}

// One showing of a recording; the repeat decision is the caller's.
void RunShowing(Run& run) {
  RecordedShowing showing;
  if (!OpenZoomPath(showing.path))
    RuntimeError(kErrorFileNotFound, FailureSite{kAreaZoomPath, kOperationFind},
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

// One showing of the live zoom into a place chosen at random; it ends on
// Enter or where the arithmetic runs out.
void RunLiveShowing(Run& run) {
  static const std::vector<uint8_t> path = TrackingPath();
  const std::vector<ZoomLocation>& places = ZoomLocations();
  const ZoomLocation& place = places[RandomInteger(static_cast<uint32_t>(places.size()))];
  run.recordingName = std::string(place.name).substr(0, kRecordingNameLength);
  LiveShowing showing;
  showing.walk.bytes = &path;
  showing.limit = PrecisionLimit(place.view);
  StartRecorder(showing.recorder, place.view, WalkedStretches(path, showing.limit), showing.limit);
  PlayShowing(
      run, showing, [&]() { RecordInitialFrame(showing.recorder, run.frame, nullptr); }, []() {});
}

bool RunEnds(const Run& run) {
  return run.stepLimitReached || run.lastKey == kKeyEscape ||
         (!run.options->demo && !run.options->argument.empty());
}

}  // namespace

std::string FirstWord(const std::string& text) {
  auto end = std::find_if(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= 32; });
  return std::string(text.begin(), end);
}

int RunPlayer(const PlayerOptions& options) {
  Run run;
  run.options = &options;
  run.keys = options.keys;
  std::stable_sort(run.keys.begin(), run.keys.end(),
                   [](const ScriptedKey& l, const ScriptedKey& r) { return l.step < r.step; });
  if (int code = StartExport(run.exporter, options.exportOptions)) return code;

  SeedRandom(options.seeded ? options.seed : TimeOfDaySeed());
  run.frame = NewFrameBuffer();
  while (KeyWaiting()) NextKeyCode();
  run.lastKey = 32;
  run.tempo = PaletteTempo{};

  do {
    if (options.demo)
      RunLiveShowing(run);
    else
      RunShowing(run);
  } while (!RunEnds(run));

  EndSearch(run.search);
  FinishExport(run.exporter, run.step);
  FreeFrameBuffer(run.frame);
  ShutdownDisplay();
  RestoreTerminal();
  ClearTextScreen();
  WriteTextLine(run.recordingName);
  return 0;
}
