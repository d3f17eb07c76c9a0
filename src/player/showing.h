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
  bool toldPathChoice = false;     // two path files that differ, said once
  bool toldEndWithinStep = false;  // a recording that ran out within a step
  bool stepLimitReached = false;
  // An export's watch for a showing that can never end (see WhyShowingCannotEnd).
  uint8_t* passFrame = nullptr;  // the frame at a rewind of the path, no value taken since
  bool passFrameHeld = false;
  bool endedWithoutValues = false;
};

// A path byte above 157 would reach outside the frame; it stands for 157.
uint8_t SupportedStretch(Run& run, uint8_t a);
// The key poll of a playback step: a key of the key table with something to
// do (Up and Down: the palette speed) does it; an ordinary key is
// remembered as the last key code.
void TakeKey(Run& run);

// A showing ends only on a step that takes a value, so an export of one
// whose picture no later step can take a value from would grow until the
// disk is full. After a step that took none (the showing's progress did not
// move), why that is so, or null when a later step may take one: the picture is one colour (every neighbour
// test passes, and the stretch only copies pixels), or it is the picture of
// the last rewind of the path, no value taken since (the steps from there
// on repeat that pass of the path for ever). Any picture that never takes a
// value again repeats so within 161 passes: a pass moves every line outside
// its smallest centre square at least one place outward, so that in the end
// all of them are copies of lines that no longer move.
const char* WhyShowingCannotEnd(Run& run, bool pathRewound);
// Ends the run there, with a line that says why.
void EndWithoutValues(Run& run, const char* why, int32_t valuesLeft);

// One playback step; true when the loop goes on.
template <typename Showing>
bool PlaybackStep(Run& run, Showing& showing, ShowingPalette& palette, uint8_t* screen) {
  ++run.step;
  const int32_t before = Progress(showing);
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
  if (run.stepLimitReached) return false;
  // A window has someone to end it; an export has not.
  if (run.options->exportOptions.target.empty()) return true;
  if (Progress(showing) != before) run.passFrameHeld = false;
  else if (const char* why = WhyShowingCannotEnd(run, PathRewound(showing))) {
    EndWithoutValues(run, why, Length(showing) - Progress(showing));
    return false;
  }
  return true;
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
  run.passFrameHeld = false;
  while (PlaybackStep(run, showing, palette, screen)) {}
  if (!run.stepLimitReached && !run.endedWithoutValues && KeyWaiting()) run.lastKey = NextKeyCode();
  closeFiles();
  CloseDisplay();
  FreeShowingPalette(palette);
}

// One showing of a recording; the repeat decision is the caller's.
void RunRecordedShowing(Run& run);
// One showing of the live zoom into a place chosen at random; it ends on
// Enter or where the arithmetic runs out.
void RunLiveShowing(Run& run);
