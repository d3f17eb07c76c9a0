// The 256-colour display: 320x200 bytes of display memory shown through 256
// colour registers of 6-bit red, green and blue. The memory and the
// registers are plain memory in every back end (the exporter reads them);
// a back end with a device shows them. One back end is linked into each
// program: headless (tests, tools) or the window.
#pragma once

#include <cstdint>
#include <string>

constexpr int kDisplayWidth = 320;
constexpr int kDisplayHeight = 200;
constexpr int kDisplayBytes = kDisplayWidth * kDisplayHeight;
constexpr int kColourRegisterCount = 256;
constexpr int kColourRegisterBytes = 3 * kColourRegisterCount;

// A colour register's 6-bit value in 8 bits, rounded: 63 gives 255. Only its
// low six bits count, as in the hardware's registers.
constexpr uint8_t ScaleColourComponent(uint8_t v) { return static_cast<uint8_t>(((v & 63) * 255 + 31) / 63); }
// All registers at once: kColourRegisterBytes of 8-bit red, green and blue.
void EightBitColours(const uint8_t* registers, uint8_t* colours);

struct DisplaySettings {
  bool window = false;      // false: headless, no picture and no pacing
  bool aspect = true;       // show 320x200 on 4:3, pixels 1.2 times taller
  int scale = 0;            // initial window size in 320-pixel units, 0 for automatic
  bool fullscreen = false;  // start in desktop fullscreen
  double rate = 70;         // steps per second in a window, 0 as fast as possible
};

// Before the first showing. A window that cannot be had leaves the display
// headless, with one line on standard error that says why.
void ConfigureDisplay(const DisplaySettings& settings);
// At the end of the run: the window goes.
void ShutdownDisplay();

// Enters the 256-colour mode; false when it cannot be had (nothing else
// changes then: memory and registers are still written).
bool EnterGraphicsMode();
void LeaveGraphicsMode();
bool GraphicsModeActive();

// Start of the display memory, 64-byte aligned, kDisplayBytes long.
uint8_t* DisplayMemory();
// Called after the display memory was written as a whole, once per step: a
// window shows it and keeps the pace.
void DisplayMemoryWritten();

// Loads all 256 colour registers from 768 bytes (red, green, blue per entry).
// What is shown changes with the next DisplayMemoryWritten.
void LoadColourRegisters(const uint8_t* table);
const uint8_t* ColourRegisters();

// Lets the display take the window's events; key presses go to the
// keyboard queue. Called whenever the keyboard is polled.
void PumpDisplayEvents();
