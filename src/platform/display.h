// The 256-colour display: 320x200 bytes of display memory shown through 256
// colour registers of 6-bit red, green and blue. Headless, both are plain
// memory that the exporter reads.
#pragma once

#include <cstdint>

constexpr int kDisplayWidth = 320;
constexpr int kDisplayHeight = 200;
constexpr int kDisplayBytes = kDisplayWidth * kDisplayHeight;
constexpr int kColourRegisterBytes = 768;

// Enters the 256-colour mode; false when it cannot be had (nothing else
// changes then: memory and registers are still written).
bool EnterGraphicsMode();
void LeaveGraphicsMode();
bool GraphicsModeActive();

// Start of the display memory, 64-byte aligned, kDisplayBytes long.
uint8_t* DisplayMemory();
// Called after the display memory was written as a whole.
void DisplayMemoryWritten();

// Loads all 256 colour registers from 768 bytes (red, green, blue per entry).
void LoadColourRegisters(const uint8_t* table);
const uint8_t* ColourRegisters();
