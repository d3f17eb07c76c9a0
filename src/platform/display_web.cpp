// The display in a web page: the page draws the display memory through the
// colour registers on its canvas, and steps are paced to the browser's
// animation frames. The player's loop blocks here while the page goes on:
// the waits below give the browser its turn (web/library_zoomplay.js).
#include <emscripten.h>

#include <algorithm>
#include <cstring>

#include "platform/background.h"
#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/pacing.h"
#include "platform/shutdown.h"

extern "C" {
// Tells the page where the display memory, the colour registers and the
// count of presented frames are, so it can read them at any time.
void zoomplay_attach(const uint8_t* memory, const uint8_t* registers, const uint32_t* presented);
// Puts the canvas pixels on the canvas: red, green, blue and alpha, `bytes`
// in all.
void zoomplay_show(const uint8_t* pixels, int32_t bytes);
// Sleeps until the browser's next animation frame and returns its time
// stamp in milliseconds.
double zoomplay_wait_frame();
// Sleeps until the page has handled what is waiting (events, timers).
void zoomplay_yield();
// The next key the page took, in the scripted keys' numbering (character
// code, or kWebExtended plus the scan code), or -1 for none.
int32_t zoomplay_take_key();
}

namespace {

constexpr int32_t kWebExtended = 0x100;
// A frame or two missed on a busy machine are made up, a few steps per
// frame, so that nothing drifts (a longer stall restarts the clock).
constexpr int kMostStepsPerFrame = 4;
// As fast as possible (--rate 0): steps run until this much of a frame is
// used, then the picture is shown.
constexpr double kFrameBudgetMs = 10;
// Without a picture the page still gets its turn this often.
constexpr double kYieldEveryMs = 25;

struct WebDisplay {
  DisplaySettings settings;
  bool graphicsActive = false;
  Pacing pacing;                // its restart also marks a showing's first step at --rate 0
  bool pictureWaiting = false;  // presented but not yet drawn
  uint32_t presented = 0;       // frames presented over the run: the playback steps
  double frameTime = 0;         // time stamp of the animation frame the steps run in
  double frameStart = 0;        // when that frame's steps began (--rate 0)
  double lastYield = 0;
  int stepsThisFrame = 0;
};

WebDisplay page;
alignas(16) uint8_t canvasPixels[4 * kDisplayBytes];

// The display memory through the colour registers, as the canvas takes it.
void Show() {
  uint8_t eightBit[kColourRegisterBytes];
  EightBitColours(ColourRegisters(), eightBit);
  uint8_t colours[4 * kColourRegisterCount];
  for (int i = 0; i < kColourRegisterCount; ++i) {
    colours[4 * i] = eightBit[3 * i];
    colours[4 * i + 1] = eightBit[3 * i + 1];
    colours[4 * i + 2] = eightBit[3 * i + 2];
    colours[4 * i + 3] = 255;
  }
  const uint8_t* memory = DisplayMemory();
  for (int i = 0; i < kDisplayBytes; ++i) std::memcpy(canvasPixels + 4 * i, colours + 4 * memory[i], 4);
  zoomplay_show(canvasPixels, sizeof canvasPixels);
  page.pictureWaiting = false;
}

// Work that has no thread of its own (platform/background.h) is done in
// what is left of the frame's time, short of the next frame of a 60 Hz
// display, and gets a little even when the steps took all of it.
constexpr double kBackgroundUntilMs = 13;
constexpr double kLeastBackgroundMs = 2;
void RunBackgroundWork() {
  RunBackgroundSlices(std::max(kLeastBackgroundMs, page.frameStart + kBackgroundUntilMs - emscripten_get_now()));
}

void NextFrame() {
  RunBackgroundWork();
  page.frameTime = zoomplay_wait_frame();
  page.frameStart = emscripten_get_now();
  page.stepsThisFrame = 0;
}

// Steps due by the current frame's time run in it; the picture of the last
// of them is drawn, then the wait is for the frame in which the next is due.
void KeepPace() {
  const uint32_t next = page.presented + 1;
  ++page.stepsThisFrame;
  if (!page.pacing.restart && StepDue(page.pacing, next) <= page.frameTime && page.stepsThisFrame < kMostStepsPerFrame)
    return;
  Show();
  NextFrame();
  if (!page.pacing.restart)
    while (StepDue(page.pacing, next) > page.frameTime) NextFrame();
  StepStartsAt(page.pacing, next, page.frameTime);
}

// At most one picture per frame, as many steps as fit in it.
void AsFastAsPossible() {
  if (!page.pacing.restart && emscripten_get_now() - page.frameStart < kFrameBudgetMs) return;
  page.pacing.restart = false;
  Show();
  NextFrame();
}

void GiveThePageItsTurn() {
  const double now = emscripten_get_now();
  if (now - page.lastYield < kYieldEveryMs) return;
  page.frameStart = now;
  RunBackgroundWork();
  zoomplay_yield();
  page.lastYield = emscripten_get_now();
}

}  // namespace

void ConfigureDisplay(const DisplaySettings& settings) {
  page.settings = settings;
  if (settings.rate > 0) page.pacing = PacingAt(settings.rate);
  page.lastYield = emscripten_get_now();
  zoomplay_attach(DisplayMemory(), ColourRegisters(), &page.presented);
  // However the run ends, the page is left with its last picture.
  RegisterShutdown(ShutdownStep::kWindow, ShutdownEntry{[](void*) { ShutdownDisplay(); }, nullptr, nullptr});
}

void ShutdownDisplay() {
  CancelShutdown(ShutdownStep::kWindow);
  if (page.pictureWaiting) Show();
}

bool EnterGraphicsMode() {
  page.graphicsActive = true;
  // The showing's set-up took its time: its first step starts the clock.
  RestartPacing(page.pacing);
  return true;
}

void LeaveGraphicsMode() { page.graphicsActive = false; }

bool GraphicsModeActive() { return page.graphicsActive; }

void DisplayMemoryWritten() {
  ++page.presented;
  if (!page.settings.window) {
    GiveThePageItsTurn();
    return;
  }
  page.pictureWaiting = true;
  if (page.settings.rate > 0) KeepPace();
  else AsFastAsPossible();
}

void PumpDisplayEvents() {
  for (int32_t code = zoomplay_take_key(); code >= 0; code = zoomplay_take_key()) {
    if (code >= kWebExtended) PressExtendedKey(static_cast<uint8_t>(code - kWebExtended));
    else PressKey(static_cast<uint8_t>(code));
  }
}
