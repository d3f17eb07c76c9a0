// The ways out of the program, in one place: the clean-up list that runs on
// every way out, the signal handlers, and the program's name in its
// messages.
//
// Each area registers what it must undo at the step of the list that is
// its own, and cancels it once it has undone it itself. The steps run in
// this order, each at most once, however the program ends:
//
//   1. kTerminal: the terminal out of raw mode. First, because it is what the
//      user is left with when anything later fails or hangs, and because the
//      messages that follow must reach a terminal that shows them as lines.
//   2. kEncoder: the export's encoder stopped (the ffmpeg child, or the GIF
//      encoder freed). Before its file goes: ffmpeg writes the export's
//      temporary file by name and would write it anew if it were removed
//      while ffmpeg still runs.
//   3. kTemporaryFiles: the temporary files of the outputs removed (the
//      export's, a recording's, a PNG's: platform/output.h notes them), so
//      that no broken file stays behind.
//   4. kWindow: the window closed. Last: it takes round trips to the display
//      server, and it is the one thing the end of the process undoes anyway.
//
// The normal and fatal ends (RuntimeError, a Ctrl-Break, a failed export,
// a return from main) run each step's onExit, which may do anything.
// The ending signals (interrupt, terminate, hang-up, quit, broken pipe) run
// each step's onSignal in a handler, then end the program with exit code
// 128 + the signal's number. An onSignal may only make async-signal-safe
// calls on what its owner noted beforehand (nothing allocated, nothing
// locked, no stdio): here the terminal is given back, ffmpeg is sent a
// terminate, the temporary files are unlinked; the window has no onSignal and
// goes with the process.
//
// The list is a fixed table of plain function pointers and atomic states:
// nothing in it allocates or locks. A step runs at most once on the exit
// path and at most once in the handler; a signal that comes while a step's
// onExit runs also runs its onSignal, which must therefore bear being run
// after part of the onExit (each onSignal here repeats a system call that
// does no harm done twice).
#pragma once

#include <cstdint>

enum class ShutdownStep : uint8_t { kTerminal, kEncoder, kTemporaryFiles, kWindow };
constexpr int kShutdownSteps = 4;

struct ShutdownEntry {
  void (*onExit)(void* context) = nullptr;
  void (*onSignal)(void* context) = nullptr;  // async-signal-safe, or none
  void* context = nullptr;
};

// Puts the entry at its step, replacing what was there. The first
// registration sets the signal handlers and the exit-time run.
void RegisterShutdown(ShutdownStep step, ShutdownEntry entry);
// The owner has undone it itself: the step does nothing any more.
void CancelShutdown(ShutdownStep step);
// Runs the registered steps' onExit in order. Every way out of the program
// calls it before its last message; at exit it runs once more for what is
// left.
void RunShutdown();

// Holds the ending signals back while an area makes something and notes it
// for its onSignal, so that no signal falls in between; released, one that
// came meanwhile ends the program then. Holds nest: the outermost release
// lets the signals through.
void HoldEndingSignals();
void ReleaseEndingSignals();
// A hold is the calling thread's alone. Threads started inside
// StartQuietThreads..EndQuietThreads inherit a mask without the ending
// signals, so that one always reaches the thread whose holds apply.
void StartQuietThreads();
void EndQuietThreads();

// The name that begins the program's messages ("zoomplay" unless set). Each
// program sets its own, so that a renamed binary still speaks as itself.
void SetProgramName(const char* name);
const char* ProgramName();
