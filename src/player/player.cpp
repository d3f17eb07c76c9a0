#include <algorithm>

#include "player/showing.h"

namespace {

void PressScriptedKeys(Run& run) {
  while (run.nextKey < run.keys.size() && run.keys[run.nextKey].step <= run.step) {
    int16_t code = run.keys[run.nextKey++].code;
    if (code == kScriptedBreak) PressBreak();
    else if (code >= kScriptedExtended) PressExtendedKey(static_cast<uint8_t>(code - kScriptedExtended));
    else PressKey(static_cast<uint8_t>(code));
  }
}

bool RunEnds(const Run& run) {
  const bool given = !run.options->argument.empty() || !run.options->names.empty();
  return run.stepLimitReached || run.lastKey == kKeyEscape || (!run.options->demo && given);
}

}  // namespace

uint8_t SupportedStretch(Run& run, uint8_t a) {
  if (a <= kLargestStretch) return a;
  if (!run.warnedLargeStretch) {
    Explain("the path file holds values above 157; they are played as 157");
    run.warnedLargeStretch = true;
  }
  return kLargestStretch;
}

void TakeKey(Run& run) {
  run.lastKey = kNoKey;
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
  // --last-frame is written at the end; a name that cannot be written fails
  // now, before the first step, as the export's does.
  const std::string& lastFrame = options.exportOptions.lastFrameFile;
  if (const std::string problem = lastFrame.empty() ? "" : OutputNameProblem(lastFrame); !problem.empty()) {
    Explain(problem);
    return kExitCannotCreate;
  }
  if (int code = StartExport(run.exporter, options.exportOptions)) return code;

  SeedRandom(options.seeded ? options.seed : TimeOfDaySeed());
  run.frame = NewFrameBuffer();
  while (KeyWaiting()) NextKeyCode();
  run.lastKey = kNoKey;
  run.tempo = PaletteTempo{};

  do {
    if (options.demo) RunLiveShowing(run);
    else RunRecordedShowing(run);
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
