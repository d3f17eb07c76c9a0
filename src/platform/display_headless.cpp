// The display without a device: nothing is shown, nothing waits.
#include "platform/display.h"

namespace {
bool graphicsActive = false;
}

void ConfigureDisplay(const DisplaySettings&) {}
void ShutdownDisplay() {}

bool EnterGraphicsMode() {
  graphicsActive = true;
  return true;
}

void LeaveGraphicsMode() { graphicsActive = false; }

bool GraphicsModeActive() { return graphicsActive; }

void DisplayMemoryWritten() {}

void PumpDisplayEvents() {}
