// The polled keyboard: a queue of key codes. Ordinary keys give their
// character code, extended keys 0 followed by their scan code. The queue is
// fed by scripted presses and, when standard input is a terminal, by the
// terminal in raw mode.
#pragma once

#include <cstdint>

constexpr uint8_t kKeyBreak = 3;  // Ctrl-C from a terminal
constexpr uint8_t kKeyBackspace = 8;
constexpr uint8_t kKeyTab = 9;
constexpr uint8_t kKeyEnter = 13;
constexpr uint8_t kKeyEscape = 27;
constexpr uint8_t kKeySpace = 32;

// Scan codes of the extended keys, as a PC keyboard gives them.
constexpr uint8_t kScanF1 = 59;  // F1..F10 are 59..68
constexpr uint8_t kScanHome = 71;
constexpr uint8_t kScanUp = 72;
constexpr uint8_t kScanPageUp = 73;
constexpr uint8_t kScanLeft = 75;
constexpr uint8_t kScanRight = 77;
constexpr uint8_t kScanEnd = 79;
constexpr uint8_t kScanDown = 80;
constexpr uint8_t kScanPageDown = 81;
constexpr uint8_t kScanInsert = 82;
constexpr uint8_t kScanDelete = 83;
constexpr uint8_t kScanF12 = 134;

// True when a code can be taken without waiting (the second code of an
// extended key included). Takes nothing.
bool KeyWaiting();
// The next code; waits for a key when none is waiting. Taking a Ctrl-Break
// ends the program with exit code 255.
uint8_t NextKeyCode();

// Presses, as a user would: they wait in the queue until taken.
void PressKey(uint8_t code);
void PressExtendedKey(uint8_t scanCode);
void PressBreak();
void ClearKeyboard();

// Puts the terminal into raw mode when standard input is one, and registers
// its restoring as the first step of the clean-up list (platform/shutdown.h),
// so that every way out gives it back, signals included. Safe to call when
// standard input is no terminal: then only the step is registered, and with
// it the signal handlers.
void OpenTerminalKeyboard();
void RestoreTerminal();
