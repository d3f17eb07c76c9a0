/*
 * Runs work in slices, calling a function until it returns true. With threads each work gets its
 * own; without them it queues in waiting, and RunBackgroundSlices advances it on the caller's
 * thread. The work must stay at its address until it is finished or stopped, as the thread or the
 * queue refers to it.
 */
#include "platform/background.h"

#include <chrono>
#include <vector>

namespace {

#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
constexpr bool kThreads = false;
#else
constexpr bool kThreads = true;
#endif

// The work waiting for a display's slices, oldest first (without threads:
// every caller is on the one thread there is).
std::vector<BackgroundWork*> waiting;

void Forget(BackgroundWork& work) {
  for (auto at = waiting.begin(); at != waiting.end(); ++at)
    if (*at == &work) {
      waiting.erase(at);
      return;
    }
}

}  // namespace

bool BackgroundThreads() { return kThreads; }

void StartBackgroundWork(BackgroundWork& work, BackgroundSlice slice, void* context) {
  work.slice = slice;
  work.context = context;
  work.done = false;
  work.stopping = false;
  if (!kThreads) {
    waiting.push_back(&work);
    return;
  }
  work.thread = std::thread([&work] {
    while (!work.stopping.load())
      if (work.slice(work.context)) {
        work.done = true;
        return;
      }
  });
}

bool BackgroundWorkStarted(const BackgroundWork& work) { return work.slice != nullptr; }

bool BackgroundWorkDone(const BackgroundWork& work) { return work.done.load(); }

void FinishBackgroundWork(BackgroundWork& work) {
  if (!work.slice) return;
  if (work.thread.joinable()) {
    work.thread.join();
  } else {
    while (!work.done.load() && !work.stopping.load()) work.done = work.slice(work.context);
    // A work stopped early is still queued, and RunBackgroundSlices would call its slice, null by
    // then.
    Forget(work);
  }
  // Cleared only after the join, as the thread calls through it; a second finish then returns at
  // once.
  work.slice = nullptr;
}

void StopBackgroundWork(BackgroundWork& work) {
  work.stopping = true;
  FinishBackgroundWork(work);
}

void RunBackgroundSlices(double milliseconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double, std::milli>(milliseconds);
  while (!waiting.empty() && std::chrono::steady_clock::now() < until) {
    // The oldest work keeps the front until done. Time is checked only between slices, so a long
    // one overruns.
    BackgroundWork& work = *waiting.front();
    if (work.slice(work.context)) {
      work.done = true;
      Forget(work);
    }
  }
}
