// The display memory and colour registers, the same in every back end.
#include <cstring>

#include "platform/display.h"

namespace {
alignas(64) uint8_t displayMemory[kDisplayBytes];
uint8_t colourRegisters[kColourRegisterBytes];
}  // namespace

uint8_t* DisplayMemory() { return displayMemory; }

void LoadColourRegisters(const uint8_t* table) { std::memcpy(colourRegisters, table, kColourRegisterBytes); }

const uint8_t* ColourRegisters() { return colourRegisters; }

void EightBitColours(const uint8_t* registers, uint8_t* colours) {
  for (int i = 0; i < kColourRegisterBytes; ++i) colours[i] = ScaleColourComponent(registers[i]);
}
