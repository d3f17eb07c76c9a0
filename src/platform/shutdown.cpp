#include "platform/shutdown.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

// A step is idle, armed, or being run by RunShutdown. A signal that comes
// while a step's onExit runs still runs its onSignal, so that what the
// onExit had not finished yet is done all the same.
enum StepState : int { kIdle, kArmed, kExiting };
static_assert(std::atomic<int>::is_always_lock_free, "steps are taken inside a signal handler");

// An entry is written only while its step is idle, so no signal ever sees
// half of one.
ShutdownEntry entries[kShutdownSteps];
std::atomic<int> states[kShutdownSteps];
bool handlersSet = false;
// A hold is the calling thread's alone.
thread_local int holdDepth = 0;
thread_local sigset_t maskBeforeHold;
const char* programName = "zoomplay";

void EndOnSignal(int number) {
  for (int i = 0; i < kShutdownSteps; ++i) {
    if (!entries[i].onSignal || states[i].exchange(kIdle) == kIdle) continue;
    entries[i].onSignal(entries[i].context);
  }
  _exit(128 + number);
}

sigset_t EndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kEndingSignals) sigaddset(&set, s);
  return set;
}

void SetHandlers() {
  struct sigaction action {};
  action.sa_handler = EndOnSignal;
  // A second signal waits for the first handler, which ends the program.
  action.sa_mask = EndingSignals();
  // SIGPIPE too: a write to standard error or output after its reader has
  // gone (zoomplay 2>&1 | head -c 0) must not leave the terminal raw.
  for (int s : kEndingSignals) sigaction(s, &action, nullptr);
  std::atexit(RunShutdown);
  handlersSet = true;
}

}  // namespace

void RegisterShutdown(ShutdownStep step, ShutdownEntry entry) {
  if (!handlersSet) SetHandlers();
  const int i = static_cast<int>(step);
  states[i] = kIdle;
  entries[i] = entry;
  states[i] = kArmed;
}

void CancelShutdown(ShutdownStep step) { states[static_cast<int>(step)] = kIdle; }

void RunShutdown() {
  for (int i = 0; i < kShutdownSteps; ++i) {
    int expected = kArmed;
    if (!states[i].compare_exchange_strong(expected, kExiting)) continue;
    if (entries[i].onExit) entries[i].onExit(entries[i].context);
    states[i] = kIdle;
  }
}

void HoldEndingSignals() {
  if (holdDepth++ > 0) return;
  const sigset_t ending = EndingSignals();
  pthread_sigmask(SIG_BLOCK, &ending, &maskBeforeHold);
}

void ReleaseEndingSignals() {
  if (--holdDepth > 0) return;
  pthread_sigmask(SIG_SETMASK, &maskBeforeHold, nullptr);
}

namespace {
sigset_t maskBeforeQuiet;
}  // namespace

void StartQuietThreads() {
  const sigset_t ending = EndingSignals();
  pthread_sigmask(SIG_BLOCK, &ending, &maskBeforeQuiet);
}

void EndQuietThreads() { pthread_sigmask(SIG_SETMASK, &maskBeforeQuiet, nullptr); }

void SetProgramName(const char* name) { programName = name; }

const char* ProgramName() { return programName; }
