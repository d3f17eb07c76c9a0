/*
 * Runs showings one after another until RunEnds holds, with one Run carrying the frame, keys, step
 * count and end flags between them. RunPlayer sets that state up and releases it. The functions
 * between are called from within a showing's steps and report back through the flags and lastKey.
 */
#include <algorithm>
#include <cstring>

#include "player/showing.h"

namespace {

void PressScriptedKeys(Run& run) {
  while (run.nextKey < run.keys.size() && run.keys[run.nextKey].step <= run.step) {
    int16_t code = run.keys[run.nextKey++].code;
    // The break code is -1, so without this test first it would reach the last branch as key 255.
    if (code == kScriptedBreak) PressBreak();
    else if (code >= kScriptedExtended) PressExtendedKey(static_cast<uint8_t>(code - kScriptedExtended));
    else PressKey(static_cast<uint8_t>(code));
  }
}

// A folder does not count as given, so its recordings follow one another; Enter ends a showing but
// is not tested here.
bool RunEnds(const Run& run) {
  const bool given = !run.options->argument.empty() || !run.options->names.empty();
  return run.stepLimitReached || run.endedWithoutValues || run.lastKey == kKeyEscape || (!run.options->demo && given);
}

bool FrameOfOneColour(FrameBuffer frame) {
  const uint8_t* p = frame.pixels;
  return std::all_of(p, p + kFrameBytes, [first = p[0]](uint8_t v) { return v == first; });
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
  const uint8_t code = NextKeyCode();
  int16_t taken = code;
  // Code 0 announces an extended key whose scan code is read next. lastKey then stays kNoKey, so a
  // scan code of 27 cannot pass for Escape.
  if (code != 0) run.lastKey = code;
  else taken = static_cast<int16_t>(kScriptedExtended + NextKeyCode());
  const PlayerKey* key = PlayerKeyOfCode(taken);
  if (key && key->press) key->press(run);
}

const char* WhyShowingCannotEnd(Run& run, bool pathRewound) {
  if (FrameOfOneColour(run.frame)) return "the picture is one colour";
  if (!pathRewound) return nullptr;
  if (run.passFrameHeld && std::memcmp(run.passFrame, run.frame.pixels, kFrameBytes) == 0)
    return "the picture repeats with every pass of the path file";
  if (!run.passFrame) run.passFrame = static_cast<uint8_t*>(AllocateBlock(kFrameBytes, kSiteFrameMemory));
  // Each rewind is compared with the one before it only; the buffer is allocated once and reused
  // until RunPlayer frees it.
  std::memcpy(run.passFrame, run.frame.pixels, kFrameBytes);
  run.passFrameHeld = true;
  return nullptr;
}

void EndWithoutValues(Run& run, const char* why, int32_t valuesLeft) {
  run.endedWithoutValues = true;
  ClearProgress(run.exporter.progress);
  Explain("the export ends at step " + std::to_string(run.step) + ", complete up to there: " + why +
          ", so no later step could take any of the recording's " + std::to_string(valuesLeft) + " value" +
          (valuesLeft == 1 ? "" : "s") + " left");
}

std::string FirstWord(const std::string& text) {
  // Where char is signed, a byte such as 0xE9 would be -23 and end the word without the cast.
  auto end = std::find_if(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= 32; });
  return std::string(text.begin(), end);
}

int RunPlayer(const PlayerOptions& options) {
  Run run;
  run.options = &options;
  run.keys = options.keys;
  // PressScriptedKeys only moves forward, so the keys must be in step order; stable sorting keeps
  // keys of one step as written.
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
  FreeBlock(run.passFrame);
  FinishExport(run.exporter, run.step);
  FreeFrameBuffer(run.frame);
  ShutdownDisplay();
  RestoreTerminal();
  ClearTextScreen();
  // Written after the screen is cleared, which would otherwise wipe the name.
  WriteTextLine(run.recordingName);
  return 0;
}
