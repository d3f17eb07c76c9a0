// The display without a device: nothing is shown, everything is kept.
#include <cstring>

#include "platform/display.h"

namespace {
alignas(64) uint8_t displayMemory[kDisplayBytes];
uint8_t colourRegisters[kColourRegisterBytes];
bool graphicsActive = false;
}  // namespace

bool EnterGraphicsMode() {
  graphicsActive = true;
  return true;
}

void LeaveGraphicsMode() { graphicsActive = false; }

bool GraphicsModeActive() { return graphicsActive; }

uint8_t* DisplayMemory() { return displayMemory; }

void DisplayMemoryWritten() {}

void LoadColourRegisters(const uint8_t* table) {
  std::memcpy(colourRegisters, table, kColourRegisterBytes);
}

const uint8_t* ColourRegisters() { return colourRegisters; }
