// Inside the player: what lives for the whole run and the showing's
// sequence, shared by the two kinds of showing. A showing type supplies
// NextStretch, StretchAndRefill, UsedUp, Progress and Length for itself;
// recorded_showing.cpp plays a recording with its path file,
// live_showing.cpp the live zoom of the demo.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "palette/palette.h"
#include "player/player.h"

// The key code the loop holds when no key was taken.
constexpr uint8_t kNoKey = kKeySpace;

// What lives for the whole run.
struct Run {
  const PlayerOptions* options;
  FrameBuffer frame;
  PaletteTempo tempo;
  uint8_t lastKey = kNoKey;
  std::string recordingName;
  SearchRecord search;
  Exporter exporter;
  std::vector<ScriptedKey> keys;  // sorted by step, stable
  size_t nextKey = 0;
  uint32_t step = 0;  // playback steps over the whole run
  bool warnedLargeStretch = false;
  bool toldPathFolder = false;
  bool stepLimitReached = false;
};

// A path byte above 157 would reach outside the frame; it stands for 157.
uint8_t SupportedStretch(Run& run, uint8_t a);
// The key poll of a playback step: Up and Down change the palette speed,
// any other key is remembered as the last key code.
void TakeKey(Run& run);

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
  OpenDisplay();
  ShowingPalette palette = SetUpShowingPalette();
  fillInitialFrame();
  while (PlaybackStep(run, showing, palette, screen)) {}
  if (!run.stepLimitReached && KeyWaiting()) run.lastKey = NextKeyCode();
  closeFiles();
  CloseDisplay();
  FreeShowingPalette(palette);
}

// One showing of a recording; the repeat decision is the caller's.
void RunRecordedShowing(Run& run);
// One showing of the live zoom into a place chosen at random; it ends on
// Enter or where the arithmetic runs out.
void RunLiveShowing(Run& run);
