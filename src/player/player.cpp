#include <algorithm>

#include "datafiles/datafiles.h"
#include "frame/frame.h"
#include "palette/palette.h"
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

// One playback step; true when the loop goes on.
bool PlaybackStep(Run& run, ZoomPath& path, RecordingStream& recording, ShowingPalette& palette,
                  uint8_t* screen) {
  ++run.step;
  const uint8_t a = SupportedStretch(run, NextStretchParameter(path));
  StretchFrame(run.frame, a);
  RefillInsertedLines(run.frame, a, recording);
  PacePalette(run.tempo, palette);
  TakeKey(run);
  PresentFrame(run.frame, screen);
  ExportPresentedFrame(run.exporter, run.step);
  // The limit ends the run even when this step also ends its showing.
  if (run.options->stepLimit && run.step >= run.options->stepLimit) run.stepLimitReached = true;
  if (run.lastKey == kKeyEscape || run.lastKey == kKeyEnter) return false;
  if (recording.consumed >= recording.size) return false;
  return !run.stepLimitReached;
}

[[noreturn]] void NoRecording(const std::string& pattern) {
  RuntimeError(kErrorFileNotFound, FailureSite{kAreaRecording, kOperationFind},
               "no recording matches '" + pattern + "'");
}

// One showing; the repeat decision is the caller's.
void RunShowing(Run& run) {
  uint8_t* screen = DisplayMemory();
  ZoomPath path;
  if (!OpenZoomPath(path))
    RuntimeError(kErrorFileNotFound, FailureSite{kAreaZoomPath, kOperationFind},
                 std::string("cannot find the path file '") + kZoomPathName + "' in the current directory");

  const std::string& argument = run.options->argument;
  const std::string pattern = argument.empty() ? kDefaultPattern : argument;
  PickedFile picked = PickRandomFile(pattern, run.search);
  if (picked.name.empty()) NoRecording(pattern);
  run.recordingName = (argument.empty() ? picked.name : argument).substr(0, kRecordingNameLength);

  RecordingStream recording;
  OpenRecording(recording, picked.folder + picked.name, picked.size);
  OpenDisplay(0);
  ShowingPalette palette = SetUpShowingPalette();
  FillInitialFrameFrom(run.frame, [&recording](int16_t, int16_t) { return NextRecordedValue(recording); });
  RewindZoomPath(path);

  while (PlaybackStep(run, path, recording, palette, screen)) {
  }

  if (!run.stepLimitReached && KeyWaiting()) run.lastKey = NextKeyCode();
  CloseZoomPath(path);
  CloseRecording(recording);
  CloseDisplay();
  FreeShowingPalette(palette);
}

bool RunEnds(const Run& run) {
  return run.stepLimitReached || run.lastKey == kKeyEscape || !run.options->argument.empty();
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
  if (!StartExport(run.exporter, options.exportOptions)) return kExitCannotCreate;

  SeedRandom(options.seeded ? options.seed : TimeOfDaySeed());
  run.frame = NewFrameBuffer();
  while (KeyWaiting()) NextKeyCode();
  run.lastKey = 32;
  run.tempo = PaletteTempo{};

  do {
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
